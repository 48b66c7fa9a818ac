// Video panels that play together: the files of one download, or panels the
// operator lined up with "Sync Videos", follow each other's play, pause,
// frame steps, jumps, speed and clicks through the notification bus. The bus
// also closes a replay that a newer one of its asset replaces, stops all
// video and reports closed maps.

#include "video/viewing/videofrme.h"

#include "data/faultlog.h"
#include "data/globals.h"
#include "data/systemnotify.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "platform/debuglog/debuglog.h"
#include "shell/shellpanels.h"
#include "video/engine/videofunc_stream.h"

#include <QMetaObject>
#include <QToolButton>

#include <stdexcept>

namespace {

// A whole decimal number as the bus data carries it; anything else is refused.
std::int64_t vsyncint(const QString& data, const char* tag)
{
    // Surrounding blanks are dropped, then each character must be 0 to 9, with a minus sign
    // allowed in first place. This is stricter than toLongLong, which would also take "+5". An
    // absent tag value, a lone "-" and a number too large for 64 bits all end with ok false and
    // throw, so a caller can't mistake bad data for zero.
    const QString t = getxmltag(data, QString::fromLatin1(tag)).trimmed();
    bool digits = !t.isEmpty();
    for (int i = 0; i < t.size() && digits; ++i)
        digits = (t.at(i).unicode() >= '0' && t.at(i).unicode() <= '9') || (i == 0 && t.at(i) == QLatin1Char('-'));
    bool ok = false;
    const qlonglong v = digits ? t.toLongLong(&ok) : 0;
    if (!ok)
        throw std::invalid_argument(std::string("not a whole number in ") + tag);
    return v;
}

} // namespace

// Sends with this panel as the sender. Closing a replay is addressed to snrtall, the other
// messages to snrtvideoframe. Without a notification engine the call does nothing, so callers
// needn't test for one.
void Tvideoframe::sendsync(std::uint8_t msgid, const QString& data)
{
    if (SystemNotifyEngine)
        SystemNotifyEngine->sendnotifymsg(this, msgid == snmidclosevideoreplay ? snrtall : snrtvideoframe,
                                          static_cast<asystemnotifymsgid>(msgid), data);
}

// Queues the handler on the panel's own thread with its own copy of the data. The panel can be
// destroyed or begin stopping between the posting and the run, so both are tested again inside the
// queued call.
void Tvideoframe::synccall(void (Tvideoframe::*handler)(const QString&), const QString& data)
{
    QPointer<Tvideoframe> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, handler, data] {
            if (self && !self->fstopping)
                (self.data()->*handler)(data);
        },
        Qt::QueuedConnection);
}

// Runs on the bus's delivery thread: it reads the message and hands the work
// to the main thread.
void Tvideoframe::systemmessages(std::uint8_t msgid, const QString& msgdata)
{
    if (fstopping)
        return;
    // This try covers the reading and queuing of a message. The queued handlers run later, outside
    // it, which is why they catch their own exceptions.
    try {
        switch (msgid) {
        case snmidmapclosed: synccall(&Tvideoframe::videomapclosed, msgdata); break;
        case snmidvideosyncposchange:
        case snmidvideosyncplaychange:
        case snmidvideosyncframeplay:
        case snmidvideosyncclick:
        case snmidvideosyncplayspeed: {
            const std::int64_t code = vsyncint(msgdata, "syncno");
            // Zero is what SyncVideoCode holds while a panel belongs to no group, so a message
            // carrying zero or less can't address one.
            if (code <= 0)
                return;
            // The results are dropped on purpose: a malformed number throws here, before anything
            // is queued. The handler reads the value again from the same text on the main thread.
            if (msgid == snmidvideosyncposchange)
                vsyncint(msgdata, "date");
            else if (msgid == snmidvideosyncplaychange)
                vsyncint(msgdata, "play");
            else if (msgid == snmidvideosyncplayspeed)
                vsyncint(msgdata, "speed");
            void (Tvideoframe::*handler)(const QString&) = nullptr;
            switch (msgid) {
            case snmidvideosyncposchange: handler = &Tvideoframe::videosyncjumptoposition; break;
            case snmidvideosyncplaychange: handler = &Tvideoframe::videosyncplaybtnclick; break;
            case snmidvideosyncframeplay: handler = &Tvideoframe::videosyncframeplay; break;
            case snmidvideosyncclick: handler = &Tvideoframe::videosyncClick; break;
            default: handler = &Tvideoframe::videosyncplayspeed; break;
            }
            // The code is compared on the main thread, where it is set.
            QPointer<Tvideoframe> self(this);
            QMetaObject::invokeMethod(
                this,
                [self, handler, msgdata, code] {
                    if (self && !self->fstopping && self->SyncVideoCode != 0 &&
                        std::int64_t(self->SyncVideoCode) == code)
                        (self.data()->*handler)(msgdata);
                },
                Qt::QueuedConnection);
            break;
        }
        // This message hands out the code, so it can't be filtered by SyncVideoCode as the ones
        // above are. videosyncrequested decides by the replay reference instead.
        case snmidvideosyncvideos:
            vsyncint(msgdata, "replayref");
            vsyncint(msgdata, "synccode");
            vsyncint(msgdata, "playtime");
            synccall(&Tvideoframe::videosyncrequested, msgdata);
            break;
        case snmidclosevideoreplay: {
            bool ok = false;
            // The asset id travels as hexadecimal text: "1F" is asset 31. The remaining conditions
            // use panel state and are therefore tested in the queued call. A panel still busy with
            // its download request, or showing something other than a vcrvelmorareplay, stays
            // open.
            const std::uint32_t asset = msgdata.trimmed().toUInt(&ok, 16);
            if (!ok)
                throw std::invalid_argument("not an asset id");
            QPointer<Tvideoframe> self(this);
            QMetaObject::invokeMethod(
                this,
                [self, asset] {
                    if (self && !self->fstopping && asset == self->fassetid && !self->fdownloadrequestbusy &&
                        self->fvideorequest == vcrvelmorareplay)
                        self->forcedreplayclose(self.data());
                },
                Qt::QueuedConnection);
            break;
        }
        case snmidstopvideo: {
            vo::debuglog::message(QStringLiteral("~~~~~~~~~ systemmessages ~~~~~~~~~~~~~~ STOP Video"));
            {
                // The player is used here away from the main thread, so the guard is held from the
                // null test to the end of the wait. Code on the main thread that takes
                // fplayerguard blocks for that long.
                std::lock_guard<std::mutex> hold(fplayerguard);
                if (VideoStreamPlayer) {
                    VideoStreamPlayer->ShutDown();
                    // A player that stays busy is only logged. The stop on the main thread is
                    // queued in either case.
                    if (!VideoStreamPlayer->waitfornotbusy())
                        logfaults(QStringLiteral("Tvideoframe.systemmessages : the player stayed busy"));
                }
            }
            QPointer<Tvideoframe> self(this);
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (self && !self->fstopping)
                        self->stopallvideo(self.data());
                },
                Qt::QueuedConnection);
            break;
        }
        default: break;
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.systemmessages : "), e);
    }
}

// Moves this panel to the second another panel jumped to. skipsyncnotify is raised around the jump
// because skipvideoposition can press play, and it's lowered after the catch so that an exception
// can't leave it set.
void Tvideoframe::videosyncjumptoposition(const QString& data)
{
    if (fstopping)
        return;
    try {
        const auto target = std::uint32_t(vsyncint(data, "date"));
        skipsyncnotify = true;
        skipvideoposition(target);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.videosyncjumptoposition : "), e);
    }
    skipsyncnotify = false;
}

void Tvideoframe::videosyncplaybtnclick(const QString& data)
{
    if (fstopping)
        return;
    try {
        // The sender's number must equal this panel's fplaytag. A panel in a different play state
        // is left alone, since pressing its button would move it out of step. The return comes
        // before skipsyncnotify is raised, so there is nothing to undo.
        if (vsyncint(data, "play") != fplaytag)
            return;
        skipsyncnotify = true;
        forceplay = true;
        pressplay(playbtn);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.videosyncplaybtnclick : "), e);
    }
    skipsyncnotify = false;
}

void Tvideoframe::videosyncframeplay(const QString& data)
{
    // Stepping applies to a picture that stands still, so a playing panel ignores it. With a true
    // allframe value both frame flags are set, otherwise just the first.
    if (fstopping || !VideoStreamPlayer || Playing())
        return;
    try {
        VideoStreamPlayer->setGetSingleFrame(true);
        if (txt2bool(getxmltag(data, QStringLiteral("allframe"))))
            VideoStreamPlayer->setGetAllSingleFrame(true);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.videosyncframeplay : "), e);
    }
}

void Tvideoframe::videosyncClick(const QString& data)
{
    (void)data;
    if (fstopping)
        return;
    bringmaptofront();
}

void Tvideoframe::videosyncplayspeed(const QString& data)
{
    if (fstopping || !VideoStreamPlayer)
        return;
    try {
        const std::int64_t speed = vsyncint(data, "speed");
        // The range is tested before the cast to 16 bits, which would wrap: 65836 would turn into
        // 300 and pass for a valid speed.
        if (speed < 0 || speed > 0xFFFF)
            throw std::invalid_argument("speed out of range");
        // The setting goes straight to the player and nothing is sent from here, so a speed change
        // doesn't travel round the group again.
        VideoStreamPlayer->setIgnoreTimeBuffering(std::uint16_t(speed));
        setspeedglyph();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.videosyncplayspeed : "), e);
    }
}

void Tvideoframe::SyncVideosmenuClick()
{
    if (fstopping || !VideoStreamObject || !VideoStreamPlayer)
        return;
    try {
        // The current time serves as the group's code. It's made once and kept, so lining up again
        // later keeps the same group instead of splitting it.
        if (SyncVideoCode == 0)
            SyncVideoCode = date2int(Now());
        // One second is added because dates count in days. skipvideoposition treats the second
        // after the last played one as the current one, so a panel already at the same moment
        // doesn't jump.
        const TDateTime played = VideoStreamPlayer->LastPlayFrameTime().Date + 1.0 / 86400.0;
        sendsync(snmidvideosyncvideos, QStringLiteral("<replayref>%1</replayref><synccode>%2</synccode>"
                                                      "<playtime>%3</playtime>")
                                           .arg(Replayref)
                                           .arg(SyncVideoCode)
                                           .arg(date2int(played)));
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.SyncVideosmenuClick : "), e);
    }
}

void Tvideoframe::videosyncrequested(const QString& data)
{
    if (fstopping)
        return;
    try {
        // The three numbers are read before anything is changed, so a malformed message leaves the
        // panel with its old code and position.
        const std::int64_t ref = vsyncint(data, "replayref");
        const std::int64_t code = vsyncint(data, "synccode");
        const std::int64_t at = vsyncint(data, "playtime");
        // A reference of 0 addresses panels whatever they show. Another value selects those with
        // the same Replayref, such as the files of one download.
        if (ref != 0 && ref != std::int64_t(Replayref))
            return;
        SyncVideoCode = std::uint32_t(code);
        // A live panel has no span to jump in: it only takes the code.
        if (livekind())
            return;
        skipsyncnotify = true;
        skipvideoposition(std::uint32_t(at));
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.videosyncrequested : "), e);
    }
    skipsyncnotify = false;
}

void Tvideoframe::videomapclosed(const QString& data)
{
    if (fstopping || !fmap)
        return;
    try {
        bool ok = false;
        const std::uint32_t id = data.trimmed().toUInt(&ok, 16);
        auto* map = dynamic_cast<amaptrackpanel*>(fmap.data());
        // The id arrives in hexadecimal and must be that of the map this panel is tied to. The
        // closing of another map changes nothing here.
        if (!ok || !map || id != fmappanelid)
            return;
        // For recorded video the stream's position callback is removed before the map is let go,
        // so no position is reported for a map that has closed. A live panel keeps its callback.
        if (!livekind()) {
            vo::debuglog::message(QStringLiteral("Map Cancelled"));
            if (VideoStreamObject)
                VideoStreamObject->ReplayPositionRXProc = nullptr;
        }
        fmap.clear();
        fmappanelid = 0;
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.videomapclosed : "), e);
    }
}

void Tvideoframe::forcedreplayclose(QObject* sender)
{
    (void)sender;
    if (fstopping)
        return;
    try {
        // The order runs from the consumer to the source: the player stops first, then the stream
        // that feeds it, and then the panel closes through the same path as its close button.
        if (VideoStreamPlayer)
            VideoStreamPlayer->stopplay();
        if (VideoStreamObject)
            VideoStreamObject->stop();
        closebtnClick();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.forcedreplayclose : "), e);
    }
}

void Tvideoframe::stopallvideo(QObject* sender)
{
    (void)sender;
    if (!fstopping)
        stop();
}
