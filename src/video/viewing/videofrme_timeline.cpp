// The video panel's time display, position bar, play speed and replay
// selection: what an operator uses to move through recorded video.

#include "video/viewing/videofrme.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/systemnotify.h"
#include "foundation/flyingcontainer.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "shell/floatingfrm.h"
#include "video/engine/videofunc_stream.h"
#include "video/engine/videosurface.h"
#include "video/viewing/VideoTimeRangeSelectfrme.h"
#include "video/viewing/Videochannelselectfrme.h"
#include "video/viewing/videopositionbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <cstdlib>

namespace {

// Turns UTC into the operator's local time and drops the date, so a recording that runs past
// midnight goes from 23:59:59 to 00:00:00.
QString vtlhms(TDateTime utc)
{
    return TimeOf(GetLocalTime(utc)).toString(QStringLiteral("hh:mm:ss"));
}

// Dates count in days, so seconds are divided by 86400: 43200 seconds add half a day. A negative
// count moves back in time.
std::uint32_t vtlplus(std::uint32_t packed, std::int64_t seconds)
{
    return date2int(int2date(packed) + double(seconds) / 86400.0);
}

// The distance carries no sign: ten seconds before and ten seconds after the start both give 10.
// Callers that care about the side must compare the times themselves.
std::int64_t vtlseconds(std::uint32_t from, TDateTime to)
{
    return std::llabs(zqsecondsbetween(int2date(from), to));
}

// An unknown length of 0 gives 0 instead of a division by zero. Otherwise the result is rounded,
// so 45 of 120 seconds is 37.5 and becomes 38. It isn't clamped: 130 of 120 gives 108.
int vtlpercent(double part, std::uint32_t whole)
{
    if (whole == 0)
        return 0;
    return int(std::nearbyint(part / double(whole) * 100.0));
}

void vtlglyph(QToolButton* b, int glyph)
{
    // The number is kept as a property even when there is no image for it, because
    // replayforcedsdbtnClick reads its state back from there. An index outside the list, such as
    // -1, leaves the icon as it was.
    b->setProperty("glyph", glyph);
    if (datasystem && datasystem->videoimages16x16 && glyph >= 0 && glyph < datasystem->videoimages16x16->count())
        b->setIcon(datasystem->videoimages16x16->icon(glyph));
}

// The replay channel button shows the channel's number, from the channel
// images (the player list's low indexes are play, stop and pause).
void vtlchannelglyph(QToolButton* b, int glyph)
{
    b->setProperty("glyph", glyph);
    if (datasystem && datasystem->videoimages && glyph >= 0 && glyph < datasystem->videoimages->count())
        b->setIcon(datasystem->videoimages->icon(glyph));
}

QToolButton* vtlbutton(QWidget* parent, const char* name, const QString& hint, int glyph)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setFixedSize(20, 20);
    // The first letter of the hint is what the button shows while it has no icon.
    b->setText(hint.left(1));
    vtlglyph(b, glyph);
    return b;
}

} // namespace

// Creates the replay row and its picker container, and wires the controls of the time line. The
// time label, position bar, timers, speed button and down button are used here without being
// created, so they must exist before this call.
void Tvideoframe::buildtimelinecontrols()
{
    auto* rl = new QHBoxLayout(replaypanel);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(0);
    // Built with -1 so that no icon is taken from the 16x16 list. The next line then sets image 0
    // of the channel list, which replaychannelglyph gives for channel 1.
    replaychannelbtn = vtlbutton(replaypanel, "replaychannelbtn", QStringLiteral("Replay Channel"), -1);
    vtlchannelglyph(replaychannelbtn, 0);
    replaytimeselectbtn = vtlbutton(replaypanel, "replaytimeselectbtn", QStringLiteral("Select Time"), 17);
    replayforcedsdbtn = vtlbutton(replaypanel, "replayforcedsdbtn", QStringLiteral("Force Video from SD"), 11);
    resetstartby30secbtn =
        vtlbutton(replaypanel, "resetstartby30secbtn", QStringLiteral("Reset Start by 30 Sec"), 5);
    auto* info = new QLabel(replaypanel);
    info->setObjectName(QStringLiteral("Replaytimeinfo"));
    info->setAlignment(Qt::AlignCenter);
    // Ignoring the text's width keeps a long time range from widening the whole panel. The label
    // takes the space the buttons leave, through its stretch of 1.
    info->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Replaytimeinfo = info;
    replayPlaybtn = new QToolButton(replaypanel);
    replayPlaybtn->setObjectName(QStringLiteral("replayPlaybtn"));
    replayPlaybtn->setText(QStringLiteral("Reset Play"));
    replayPlaybtn->setAutoRaise(true);
    for (QWidget* w : std::initializer_list<QWidget*>{replaychannelbtn, replaytimeselectbtn, replayforcedsdbtn,
                                                      resetstartby30secbtn})
        rl->addWidget(w);
    rl->addWidget(info, 1);
    rl->addWidget(replayPlaybtn);

    replayselectcontainer = new tflyingcontainer(this);
    replayselectcontainer->setObjectName(QStringLiteral("replayselectcontainer"));
    // However the container is closed, this callback removes the picker it held.
    replayselectcontainer->fonclose = [this] { replayselectcontainerClose(); };

    videotimepanel->installEventFilter(this);
    videoposition->onenter = [this] { videopositionMouseEnter(); };
    videoposition->onmove = [this](int x) { videopositionMouseMove(x); };
    videoposition->onleave = [this] { videopositionMouseLeave(); };
    videoposition->onmouseup = [this](Qt::MouseButton, Qt::KeyboardModifiers, int) { videopositionMouseUp(); };
    connect(bufferpositiontimer, &QTimer::timeout, this, [this] { bufferpositiontimerTimer(); });
    connect(delaytimedisplay, &QTimer::timeout, this, [this] { delaytimedisplayTimer(); });
    connect(jumptimer, &QTimer::timeout, this, [this] { jumptimerTimer(); });
    connect(playspeedbtn, &QToolButton::clicked, this, [this] { playspeedbtnClick(); });
    connect(replaydownbtn, &QToolButton::clicked, this, [this] { replaydownbtnClick(); });
    connect(replayPlaybtn, &QToolButton::clicked, this, [this] { replayPlaybtnClick(); });
    connect(resetstartby30secbtn, &QToolButton::clicked, this, [this] { resetstartby30secbtnClick(); });
    connect(replaychannelbtn, &QToolButton::clicked, this, [this] { replaychannelbtnClick(); });
    connect(replaytimeselectbtn, &QToolButton::clicked, this, [this] { replaytimeselectbtnClick(); });
    connect(replayforcedsdbtn, &QToolButton::clicked, this, [this] { replayforcedsdbtnClick(); });
}

// Milliseconds on the clock of now(). The hover code compares two readings and uses 0 for "not
// set", so the values have no meaning as a time of day.
std::int64_t Tvideoframe::nowms() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

// A clock set in fgmtnow takes the place of the system's, which lets the elapsed time and the
// limit on future jumps run on a given time.
TDateTime Tvideoframe::gmtnow() const
{
    return fgmtnow ? fgmtnow() : GMTNow();
}

// Gives 0 when there is no player, the same value replayPlaybtnClick uses for no restart offset.
std::uint32_t Tvideoframe::lastplaypacked() const
{
    return VideoStreamPlayer ? date2int(VideoStreamPlayer->LastPlayFrameTime().Date) : 0;
}

// ---------------------------------------------------------------- progress and time

void Tvideoframe::streamticktime()
{
    if (fstopping || !VideoStreamObject || !filekind())
        return;
    try {
        // Shows how much has been received. One is added so that the second of the last frame
        // counts as complete: with 60 seconds requested and the last frame 59 seconds after the
        // start, the bar reaches 100.
        const double seconds = double(vtlseconds(fstarttime, VideoStreamObject->LastFrameTime().Date) + 1);
        videoposition->setPosition(vtlpercent(seconds, frequestseconds));
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.streamticktime : "), e);
    }
}

void Tvideoframe::settimetext(const QString& text)
{
    if (videotimepanel->text() == text)
        return;
    // The tick comes with the second's first picture, a moment before it is
    // drawn: the label takes its text now and is repainted in the pictures'
    // pass, not in a pass of its own just before it.
    const bool held = videotimepanel->testAttribute(Qt::WA_UpdatesDisabled);
    // The attribute is set directly because setUpdatesEnabled(true) would schedule a repaint by
    // itself, which is what this function avoids. The former value is put back afterwards, so a
    // label that was already held stays held.
    videotimepanel->setAttribute(Qt::WA_UpdatesDisabled, true);
    videotimepanel->setText(text);
    videotimepanel->setAttribute(Qt::WA_UpdatesDisabled, held);
    avideosurface::updatewithpictures(videotimepanel);
}

void Tvideoframe::playticktime()
{
    // While a jump is pending the last played time can still belong to the old place. Using it
    // would pull the label and the bar back from where skipvideoposition has just set them.
    if (fstopping || !VideoStreamObject || !VideoStreamPlayer || VideoStreamPlayer->ResetPending())
        return;
    try {
        if (fvideorequest == vcrlivevideo || (fvideorequest == vcrlimitedlive && factivelimitedframe == 0)) {
            if (ftimepaneltag != 0) {
                settimetext(bit2size(VideoStreamPlayer->BufferSize()));
            } else {
                // Counts the time since the stream began and stays at 0 if the clock is behind
                // that start. 3725 seconds show as 01:02:05. Hours aren't wrapped at a day, so 100
                // hours show as 100:00:00.
                const std::int64_t s =
                    std::max<std::int64_t>(0, zqsecondsbetween(VideoStreamObject->VideoStartTime().Date, gmtnow()));
                settimetext(QStringLiteral("%1:%2:%3")
                                .arg(s / 3600, 2, 10, QLatin1Char('0'))
                                .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                                .arg(s % 60, 2, 10, QLatin1Char('0')));
            }
        } else if (filekind()) {
            const TDateTime played = VideoStreamPlayer->LastPlayFrameTime().Date;
            // While delaytimedisplay runs, the label shows the time under the mouse and must keep
            // it. The played part of the bar moves on regardless.
            if (!delaytimedisplay->isActive())
                settimetext(vtlhms(played));
            videoposition->setLevel1Perc(vtlpercent(double(vtlseconds(fstarttime, played) + 1), frequestseconds));
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.playticktime : "), e);
    }
}

void Tvideoframe::videotimepanelDblClick()
{
    if (fstopping || !VideoStreamObject || !VideoStreamPlayer)
        return;
    try {
        // ftimepaneltag switches the label between the time, 0, and the size of the buffer, 1. On
        // the way back to the time, a live picture gets its text at once, while recorded video
        // gets it from the next tick.
        if (ftimepaneltag != 0) {
            ftimepaneltag = 0;
            if (fvideorequest == vcrlimitedlive && factivelimitedframe > 0)
                videotimepanel->setText(vtlhms(flastframetime.Date));
            else if (livekind())
                playticktime();
        } else {
            ftimepaneltag = 1;
            videotimepanel->setText(bit2size(VideoStreamPlayer->BufferSize()));
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.videotimepanelDblClick : "), e);
    }
}

void Tvideoframe::OnEofproc()
{
    if (fstopping || !VideoStreamObject || !VideoStreamPlayer)
        return;
    try {
        videotimepanel->setText(vtlhms(VideoStreamObject->LastFrameTime().Date));
        // The bar is filled outright, because the data may end before the requested span does and
        // the computed share would then stop short of 100.
        videoposition->setLevel1Perc(100);
        // pressplay changes over between playing and not playing: skipvideoposition uses the same
        // call to start. Without this test, the end of the data could start a panel that had
        // already stopped.
        if (Playing()) {
            forceplay = true;
            pressplay(nullptr);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.OnEofproc : "), e);
    }
}

// ---------------------------------------------------------------- hover and jump

void Tvideoframe::videopositionMouseEnter()
{
    const std::int64_t t = nowms();
    // A pointer that returns within a second of leaving is treated as still hovering. Its entry
    // time is set five seconds back, so the next move passes the 500 millisecond wait at once.
    if (fbuffermouseexittimer != 0 && t - fbuffermouseexittimer <= 1000)
        fbuffermousetimer = t - 5000;
    else
        fbuffermousetimer = t;
    fbuffermouseexittimer = 0;
    // Covers a pointer that enters and then rests: with no further move, the timer brings up the
    // time.
    bufferpositiontimer->start();
}

void Tvideoframe::videopositionMouseMove(int x)
{
    if (fstopping || !VideoStreamObject || !VideoStreamPlayer)
        return;
    // The place is stored before the waiting rules below can return, so the timer works with the
    // latest x even when the moves themselves were too early to show anything.
    fbufferxpos = x;
    const std::int64_t t = nowms();
    if (fbuffermousetimer == 0) {
        fbuffermousetimer = t + 1000;
        return;
    }
    // After an ordinary entry, a move at 300 milliseconds just stores its place, while one at 600
    // shows the time. Crossing the bar quickly thus doesn't make the label flicker.
    if (std::llabs(t - fbuffermousetimer) < 500)
        return;
    buffermousemoveproc();
}

void Tvideoframe::bufferpositiontimerTimer()
{
    buffermousemoveproc();
}

bool Tvideoframe::streamready() const
{
    if (!VideoStreamObject)
        return false;
    // Hovering and jumping need a stream with something to move in. For the remote and live kinds
    // that means an active stream. A local file counts as soon as its data has been received,
    // whether the stream is active or not.
    switch (fvideorequest) {
    case vcrlivevideo:
    case vcrlimitedlive:
    case vcrvelmorareplay:
    case vcrremotefileplay: return VideoStreamObject->Active();
    case vcrlocalfileplay: return VideoStreamObject->DataReceived();
    default: return true;
    }
}

void Tvideoframe::buffermousemoveproc()
{
    // A move may have come before the timer fired, so the timer is stopped to keep the same hover
    // from being handled twice.
    bufferpositiontimer->stop();
    if (fstopping || !streamready())
        return;
    try {
        std::uint32_t at = fstarttime;
        const int width = std::max(1, videoposition->width());
        // The place on the bar is turned into a share of the requested span: x 150 on a bar 600
        // wide, with 3600 seconds requested, is 900 seconds after the start. At 0 or left of it
        // the start itself is used, and the width is at least 1 to keep the division valid.
        if (fbufferxpos > 0)
            at = vtlplus(fstarttime,
                         std::int64_t(std::nearbyint(double(fbufferxpos) / double(width) * double(frequestseconds))));
        // Several pixels can fall on the same second. Then nothing is redrawn, and
        // delaytimedisplay runs on from the last change instead of starting again.
        if (skiptodate != 0 && skiptodate == at)
            return;
        // This is also the target of a click: videopositionMouseUp jumps to the stored time, so
        // the operator lands on the second the label showed and not on one computed anew.
        skiptodate = at;
        delaytimedisplay->start();
        const QColor c = avideopositionbar::playedcolor();
        videotimepanel->setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; }")
                                          .arg(c.name(), setlabelcolor(c).name()));
        videotimepanel->setText(vtlhms(int2date(at)));
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.buffermousemoveproc : "), e);
    }
}

void Tvideoframe::videopositionMouseLeave()
{
    fbuffermousetimer = 0;
    // The moment of leaving is kept for videopositionMouseEnter, which decides by it whether the
    // next entry continues this hover.
    fbuffermouseexittimer = nowms();
    delaytimedisplay->stop();
    bufferpositiontimer->stop();
    restoretimedisplay();
}

// Shared by the delay timer, the leaving pointer and the released button. Without a player just
// the colours go back, and the text stays until something else sets it.
void Tvideoframe::restoretimedisplay()
{
    delaytimedisplay->stop();
    try {
        videotimepanel->setStyleSheet(QStringLiteral("QLabel { background-color: white; color: black; }"));
        if (VideoStreamPlayer)
            videotimepanel->setText(vtlhms(VideoStreamPlayer->LastPlayFrameTime().Date));
    } catch (const std::exception& e) {
        fault(QStringLiteral("delaytimedisplayTimer : "), e);
    }
}

void Tvideoframe::delaytimedisplayTimer()
{
    restoretimedisplay();
}

void Tvideoframe::videopositionMouseUp()
{
    restoretimedisplay();
    // A value of 0 means no hover has chosen a time yet, so there is nowhere to jump.
    if (skiptodate == 0 || fstopping || !VideoStreamObject || !VideoStreamPlayer)
        return;
    try {
        fbuffermousetimer = 0;
        bufferpositiontimer->stop();
        if (!streamready())
            return;
        // The group is told before this panel jumps. Its own jump can return early, for instance
        // when it already plays that second, and the other panels still need the target.
        if (SyncVideoCode != 0)
            sendsync(snmidvideosyncposchange,
                     QStringLiteral("<syncno>%1</syncno><date>%2</date>").arg(SyncVideoCode).arg(skiptodate));
        skipvideoposition(skiptodate);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.videopositionMouseUp : "), e);
    }
}

void Tvideoframe::skipvideoposition(std::uint32_t target)
{
    if (fstopping || !VideoStreamObject || !VideoStreamPlayer)
        return;
    try {
        // 1. The second that is playing.
        const std::int64_t offset = vtlseconds(fstarttime, int2date(target));
        // With the last played frame 89 seconds after the start, a target at 90 is what comes next
        // anyway, so a jump would just interrupt the play.
        if (offset == vtlseconds(fstarttime, VideoStreamPlayer->LastPlayFrameTime().Date) + 1)
            return;
        // 2. A finished stream is not jumped past its last received frame.
        const std::uint32_t lastframe = date2int(VideoStreamObject->LastFrameTime().Date);
        if (VideoStreamObject->EOF_ && target >= lastframe)
            return;
        // 3.
        VideoStreamPlayer->setResetPending(true);
        // A target 90 seconds into a request of 120 puts the bar at 75 straight away, before a
        // picture from the new place arrives.
        const int level = vtlpercent(double(offset), frequestseconds);
        videoposition->setLevel1Perc(level);
        // The received part of the bar is moved too when the target lies outside what the buffer
        // covers: before its first requested date, after the last frame, or with no buffering
        // begun. Inside the buffer the data is already there and that part stays.
        if (!VideoStreamObject->StreamToBufferStarted() || target < VideoStreamObject->BufferRequestDate() ||
            target > lastframe)
            videoposition->setPosition(level);
        // 4.
        VideoStreamPlayer->changeplayposition(std::uint32_t(offset));
        // 5.
        if (!Playing()) {
            // A stopped or paused panel starts to play after a jump. One that is playing is left
            // alone, since the same press would stop it.
            forceplay = true;
            pressplay(nullptr);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.skipvideoposition : "), e);
    }
}

void Tvideoframe::setspeedglyph()
{
    // The glyph tells normal pace from fast, not how fast: 300 and 1000 look the same. Having no
    // player counts as normal.
    vtlglyph(playspeedbtn, VideoStreamPlayer && VideoStreamPlayer->IgnoreTimeBuffering() > 0 ? 16 : 15);
}

void Tvideoframe::playspeedbtnClick()
{
    if (fstopping || !VideoStreamPlayer)
        return;
    try {
        std::uint16_t v = VideoStreamPlayer->IgnoreTimeBuffering();
        // With Ctrl a click steps through 0, 300, 500 and 1000 and back to 0. A plain click
        // switches between 0 and 300, so from 1000 it returns to 0. A value outside the steps,
        // which the bus can set, is kept with Ctrl and cleared by a plain click.
        if (getkeyboardshiftstate() & Qt::ControlModifier) {
            switch (v) {
            case 0: v = 300; break;
            case 300: v = 500; break;
            case 500: v = 1000; break;
            case 1000: v = 0; break;
            default: break;
            }
        } else {
            v = v == 0 ? 300 : 0;
        }
        VideoStreamPlayer->setIgnoreTimeBuffering(v);
        setspeedglyph();
        if (SyncVideoCode != 0)
            sendsync(snmidvideosyncplayspeed,
                     QStringLiteral("<syncno>%1</syncno><speed>%2</speed>").arg(SyncVideoCode).arg(v));
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.playspeedbtnClick : "), e);
    }
}

// ---------------------------------------------------------------- replay selection

void Tvideoframe::updatereplaytimeinfo()
{
    // The selection is kept in UTC and converted just for display. The cast relies on
    // buildtimelinecontrols having stored a QLabel in Replaytimeinfo.
    static_cast<QLabel*>(Replaytimeinfo)
        ->setText(timerangedescription(GetLocalTime(int2date(freplaystarttime)),
                                       GetLocalTime(int2date(freplayendtime))));
}

void Tvideoframe::growowner(int delta)
{
    if (auto* form = dynamic_cast<Tfloatingform*>(window()); form && FloatingForm) {
        // The changes are summed up, so opening and then closing the replay row brings the
        // difference back to where it was.
        HeightDifference += delta;
        form->resize(form->width(), form->height() + delta);
    } else if (QWidget* item = parentWidget();
               item && item->minimumHeight() == item->maximumHeight() && item->maximumHeight() > 0) {
        // An item of the video list has a fixed height.
        item->setFixedHeight(item->height() + delta);
    }
}

void Tvideoframe::replaydownbtnClick()
{
    if (fstopping)
        return;
    try {
        // The owner changes by one less than the row's height because sbpanel gives up a pixel
        // while the row is open, 19 instead of 20. A row of 24 thus needs 23 more, and closing it
        // takes the same 23 away.
        const int delta = replaypanel->height() - 1;
        // isHidden tells whether the row itself was hidden. isVisible would also be false when
        // just a parent is out of sight, and the row would then be opened, and the owner enlarged,
        // a second time.
        if (!replaypanel->isHidden()) {
            growowner(-delta);
            replaypanel->hide();
            sbpanel->setFixedHeight(20);
        } else {
            growowner(delta);
            replaypanel->show();
            sbpanel->setFixedHeight(19);
            updatereplaytimeinfo();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.replaydownbtnClick : "), e);
    }
}

void Tvideoframe::showpicker(QWidget* picker, QToolButton* button)
{
    replayselectcontainer->setcontrol(picker);
    picker->adjustSize();
    const int left = button->mapTo(this, QPoint(0, 0)).x();
    int x = 0;
    // The offset is relative to the button and becomes negative when the picker would pass the
    // panel's right edge. In a panel 300 wide, with the button at 200 and a picker of 160, x is
    // -60 and the right edges meet.
    if (left + picker->width() > width())
        x = width() - left - picker->width();
    replayselectcontainer->showfrom(button, QPoint(x, button->height() + 2));
}

void Tvideoframe::replaychannelbtnClick()
{
    if (fstopping)
        return;
    try {
        // The picker of an earlier click is removed first, so the container doesn't gather old
        // ones.
        replayselectcontainerClose();
        auto* picker = new TVideoChannelSelectFrame(replayselectcontainer);
        picker->setnochannels(fdevicetype == dtvelmoraR7410 ? 6 : 4);
        QPointer<Tvideoframe> self(this);
        // The callback holds a guarded pointer because the picker and the panel may not end at the
        // same moment. A call after the panel is gone does nothing.
        picker->fchannelclosefunc = [self](TVideoChannelSelectFrame* sender) {
            if (self)
                self->closereplayselectcontainer(sender->SelectedChannel());
        };
        showpicker(picker, replaychannelbtn);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.replaychannelbtnClick : "), e);
    }
}

void Tvideoframe::setbuttonglyph(QToolButton* button, int glyph)
{
    vtlglyph(button, glyph);
}

void Tvideoframe::setchannelbuttonglyph(QToolButton* button, int glyph)
{
    vtlchannelglyph(button, glyph);
}

int Tvideoframe::replaychannelglyph(std::uint8_t channel) const
{
    // Channels count from 1 and images from 0, so channel 3 uses image 2. On the dtvelmoraR7410
    // the channels from 5 up have images elsewhere in the list: 14 for channel 5 and 15 for
    // channel 6.
    if (fdevicetype == dtvelmoraR7410 && channel >= 5)
        return channel == 5 ? 14 : 15;
    return channel - 1;
}

void Tvideoframe::closereplayselectcontainer(std::uint8_t channel)
{
    if (fstopping)
        return;
    // Channel 0 means nothing was picked and just closes the container. A picked channel is noted
    // in freplaychannel and shown on the button. The running replay keeps its own until
    // replayPlaybtnClick applies the choice.
    if (channel != 0) {
        freplaychannel = channel;
        vtlchannelglyph(replaychannelbtn, replaychannelglyph(channel));
    }
    replayselectcontainer->closecontainer();
}

void Tvideoframe::replaytimeselectbtnClick()
{
    if (fstopping)
        return;
    try {
        replayselectcontainerClose();
        auto* picker = new Tvideotimerangeselectframe(replayselectcontainer);
        picker->setreplaytimes(GetLocalTime(int2date(freplaystarttime)), GetLocalTime(int2date(freplayendtime)));
        QPointer<Tvideoframe> self(this);
        // A change in the picker goes into the selection at once, without a confirming step, so
        // the range text follows while the operator is still choosing.
        picker->fondatachangeproc = [self](Tvideotimerangeselectframe* sender) {
            if (self)
                self->replaytimedatachange(sender->fstarttime, sender->fendtime);
        };
        showpicker(picker, replaytimeselectbtn);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.replaytimeselectbtnClick : "), e);
    }
}

void Tvideoframe::replaytimedatachange(TDateTime localstart, TDateTime localend)
{
    if (fstopping)
        return;
    // The picker works in local time and the selection in UTC, so both ends are converted back
    // before they are packed.
    freplaystarttime = date2int(GetGMTTime(localstart));
    freplayendtime = date2int(GetGMTTime(localend));
    updatereplaytimeinfo();
}

void Tvideoframe::replayselectcontainerClose()
{
    if (!replayselectcontainer)
        return;
    if (QWidget* c = replayselectcontainer->control()) {
        // The control is detached before it is deleted, so a second call finds none and returns.
        // The deletion itself is deferred because this can run from within one of the picker's own
        // callbacks.
        replayselectcontainer->setcontrol(nullptr);
        c->hide();
        c->deleteLater();
    }
}

void Tvideoframe::replayforcedsdbtnClick()
{
    if (fstopping)
        return;
    // The button's glyph is its state: 12 for forced, 11 for not. Setting another glyph on this
    // button elsewhere would therefore change what the next click does.
    const bool forced = replayforcedsdbtn->property("glyph").toInt() != 12;
    vtlglyph(replayforcedsdbtn, forced ? 12 : 11);
    freplayforcedSD = forced;
}

void Tvideoframe::resetstartby30secbtnClick()
{
    if (fstopping)
        return;
    // Both ends are taken from the running span, not from the selection, and move together, so the
    // length stays: 1000 to 1600 becomes 970 to 1570. A time range chosen but not yet played is
    // overwritten, while a chosen channel or SD setting is applied by the play below.
    freplaystarttime = vtlplus(fstarttime, -30);
    freplayendtime = vtlplus(fendtime, -30);
    updatereplaytimeinfo();
    replayPlaybtnClick();
}

void Tvideoframe::replayPlaybtnClick()
{
    if (fstopping)
        return;
    try {
        // 1.
        jumptimer->stop();
        // The selection is copied first, so the comparison and the setters below work with one
        // consistent set of values.
        const std::uint8_t channel = freplaychannel;
        const bool forced = freplayforcedSD;
        const std::uint32_t from = freplaystarttime, to = freplayendtime;
        // 2. Only another channel, with Ctrl: it continues where play is.
        if (channel != fchannel && forced == fforcedSD && from == fstarttime && to == fendtime &&
            (getkeyboardshiftstate() & Qt::ControlModifier))
            restartoffsettime = lastplaypacked();
        else
            restartoffsettime = 0;
        // 3.
        setchannel(channel);
        // The setters come after the comparison in step 2 because it needs the values of the
        // running replay. Set earlier, the channels would be equal and the offset would be lost.
        setforcedSD(forced);
        setstarttime(from);
        setendtime(to);
        // 4.
        forcefreshplay();
        // 5.
        start();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.replayPlaybtnClick : "), e);
    }
}

void Tvideoframe::forcefreshplay()
{
    // A panel that already plays needs no press, and pressing would stop it.
    if (Playing())
        return;
    if (VideoStreamPlayer) {
        // The stream and the player each keep their own end mark. Both are cleared along with the
        // request for a reset, so a replay that ran to its end isn't taken for finished when it
        // starts again.
        VideoStreamPlayer->setResetPending(true);
        if (VideoStreamObject)
            VideoStreamObject->EOF_ = false;
        VideoStreamPlayer->setEOF(false);
    }
    // The press also happens without a player, when there are no marks to clear.
    forceplay = true;
    pressplay(nullptr);
}

void Tvideoframe::resetstarttime(bool next)
{
    if (fstopping)
        return;
    try {
        // 1.
        const std::int64_t span = std::llabs(zqsecondsbetween(int2date(fstarttime), int2date(fendtime)));
        // 2. The first jump of a series starts from the running span, or with
        // Ctrl from the end of the received data.
        if (!jumptimer->isActive()) {
            // A running jumptimer is the sign of a series, so it is tested before it is stopped
            // below. Later jumps build on freplaystarttime: for a span of 1000 to 1600, three
            // quick steps forward lead to 1600, 2200 and 2800, with one replay at the end.
            freplaystarttime = fstarttime;
            if ((getkeyboardshiftstate() & Qt::ControlModifier) && VideoStreamObject) {
                const std::uint32_t last = date2int(VideoStreamObject->LastFrameTime().Date);
                // One span is taken off here because the step forward adds it again. With the last
                // frame at 5000 and a span of 600, forward starts at 5000 and back at 4400.
                freplaystarttime = next ? vtlplus(last, -span) : last;
            }
        }
        // 3.
        jumptimer->stop();
        // 4. Nothing is asked of the future.
        std::uint32_t start = 0;
        if (next) {
            start = vtlplus(freplaystarttime, span);
            if (start >= date2int(gmtnow()))
                return;
        } else {
            start = vtlplus(freplaystarttime, -span);
        }
        // 5.
        freplaystarttime = start;
        // The end is derived from the new start, so the selection keeps the length of the running
        // span even if the operator had chosen another one.
        freplayendtime = vtlplus(start, span);
        updatereplaytimeinfo();
        // The replay waits for the timer, so that a quick row of clicks makes one request and not
        // one for each step.
        jumptimer->start();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.resetstarttime : "), e);
    }
}

void Tvideoframe::jumptimerTimer()
{
    // Stopping the timer ends the series, so the next jump starts again from the running span.
    jumptimer->stop();
    replayPlaybtnClick();
}
