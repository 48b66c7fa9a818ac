/*
 * Runs one video panel: a widget with a top bar, a picture area and a status bar that shows live,
 * limited live, replay or file video. start() gets a stream for the current request type,
 * registers the surface handle with it, attaches a player and then presses play by code;
 * playbtnClick is where playing starts and stops. Callbacks from engine threads are queued to the
 * main thread before they touch controls, while limited live turns received frames into stills on
 * a label over the surface. The play tag, request type and key-frame interval are shared state
 * that decides which of the two shows the picture. A stream is released after its player has been
 * stopped, has become idle and has been dropped.
 */
#include "video/viewing/videofrme.h"

#include "comms/commsobject_engine.h"
#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "data/notifycontrol.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "data/videofileframe.h"
#include "foundation/CRLabel.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "platform/debuglog/debuglog.h"
#include "shell/mainformservices.h"
#include "shell/mainfrm.h"
#include "tracking/assetposdisplay.h"
#include "video/engine/videofunc_live.h"
#include "video/engine/videosurface.h"
#include "video/viewing/Videochannelselectfrme.h"
#include "video/viewing/videopositionbar.h"

#include <QAction>
#include <QBuffer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace {

// The time display takes a new text every second while the panel plays. Its
// style sheet gives it a background of one solid colour, which the window
// does not count as covering the label, so every new text also repainted the
// status bar and the panel behind it. This label paints that background
// itself and tells the window it covers its whole rectangle, so a new text
// repaints the label alone. Without a solid background of its own (no style
// sheet, or one that only colours the text) it stays see-through as before.
class vftimelabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // setsbbarcolor gives this label a new sheet while the panel runs. That arrives here as a
    // StyleChange event, so the attribute follows the new colour; other events keep the last
    // decision.
    bool event(QEvent* e) override
    {
        const bool handled = QLabel::event(e);
        // Polishing by a style sheet sets the attribute as it sees fit; the
        // label decides after it.
        if (e->type() == QEvent::Polish || e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange)
            setAttribute(Qt::WA_OpaquePaintEvent, ownsolidbackground());
        return handled;
    }
    void paintEvent(QPaintEvent* e) override
    {
        // With the opaque attribute set, Qt no longer clears the area before this call. The
        // background must therefore be painted over the full rectangle first, or the old digits
        // would stay visible under the new ones.
        if (testAttribute(Qt::WA_OpaquePaintEvent)) {
            // What the window would draw behind a styled widget that is not opaque.
            QPainter p(this);
            QStyleOption o;
            o.initFrom(this);
            style()->drawPrimitive(QStyle::PE_Widget, &o, &p, this);
        }
        // The painter above ends with its block. QLabel opens a painter of its own here, and Qt
        // does not allow two active painters on one widget.
        QLabel::paintEvent(e);
    }

private:
    // Three conditions together: the label has a sheet of its own, the style sheet makes Qt draw a
    // styled background, and the resulting brush is opaque. A half-transparent colour fails the
    // last one, and the label stays see-through.
    bool ownsolidbackground() const
    {
        return !styleSheet().isEmpty() && testAttribute(Qt::WA_StyledBackground) &&
               palette().brush(backgroundRole()).isOpaque();
    }
};

// Holds the one adapter of the process. Being a static inside a function, it is created at first
// use, so a setter may be called before other static objects are ready. The reference lets the
// setter assign straight into it.
avideopanelplayeradapter& playeradapter()
{
    static avideopanelplayeradapter adapter;
    return adapter;
}

avideoplayerfactory& playerfactory()
{
    static avideoplayerfactory factory;
    return factory;
}

avideoframeimagerequester& imagerequester()
{
    static avideoframeimagerequester requester;
    return requester;
}

QString vfmessage(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The tagged element's value as a whole number; false for anything else.
bool strictuint(const QString& text, int& value)
{
    // Blanks around the number are allowed, signs are not: " 7 " gives 7, while "-1", "+3" and ""
    // return false and leave value as it was.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // isDigit also accepts digits of other scripts. Those lie above '9' in Unicode, so the second
    // test limits the text to 0 to 9.
    for (const QChar c : t)
        if (!c.isDigit() || c.unicode() > '9')
            return false;
    // A number too large for an int passes the digit test and fails here; toInt then returns 0, so
    // value is 0 and the result false. Callers must test the result before they use value.
    bool ok = false;
    value = t.toInt(&ok);
    return ok;
}

// The packed time is in GMT and becomes local time just for display; the stored start and end
// times stay in GMT.
QString localhms(std::uint32_t packedgmt)
{
    return TimeOf(GetLocalTime(int2date(packedgmt))).toString(QStringLiteral("hh:mm:ss"));
}

// Makes a flat 20 by 20 button owned by its parent. Without an image list, or with a glyph outside
// it, the first letter of the hint stands in, so "Capture Image" shows a C.
QToolButton* videobutton(QWidget* parent, const char* name, const QString& hint, int glyph = -1)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setFixedSize(20, 20);
    if (glyph >= 0 && datasystem && datasystem->videoimages16x16 && glyph < datasystem->videoimages16x16->count())
        b->setIcon(datasystem->videoimages16x16->icon(glyph));
    else
        b->setText(hint.left(1));
    return b;
}

} // namespace

// Takes effect at the next attachplayer; a panel that already has a player keeps it.
void setvideopanelplayeradapter(avideopanelplayeradapter adapter)
{
    playeradapter() = std::move(adapter);
}

// Returns null for a null player or when no adapter is set. The panel copes with that:
// attachplayer then stops early, and a press of play reports that the video player is unavailable.
std::unique_ptr<avideopanelplayer> adaptvideopanelplayer(avideostreamplayer* player)
{
    if (!player || !playeradapter())
        return nullptr;
    return playeradapter()(player);
}

// The factory is read each time a stream is made or registered, so a new one affects later
// streams. While it is empty, streams are given no factory by the panel.
void setvideopanelplayerfactory(avideoplayerfactory factory)
{
    playerfactory() = std::move(factory);
}

avideoplayerfactory videopanelplayerfactory()
{
    return playerfactory();
}

// Without a requester, resendlastimageframe returns at once, so limited live frames still update
// the time display but give no picture.
void setvideoframeimagerequester(avideoframeimagerequester requester)
{
    imagerequester() = std::move(requester);
}

// The controls are built first because the later steps set colours, visibility and positions on
// them. An exception is logged and not passed on, so the owner receives a panel even when a step
// fails.
Tvideoframe::Tvideoframe(QWidget* owner) : QWidget(owner)
{
    try {
        setObjectName(QStringLiteral("videoframe"));
        // 1.
        fplaybtntimelock = now();
        installshiftsidetracker();
        fdevicetype = dtnoncomms;
        frequestownertype = 0;
        buildcontrols();
        // 2. The on-screen data as the operator last set it (kept by the
        // options under "OSDposition", "OSDset" and "OSDvisible").
        {
            const aoptionsobj& o = options();
            // strictuint lets no negative number through, so just the upper limit of 9 needs a
            // test. A missing or bad option leaves the field at its default.
            int value = 0;
            if (strictuint(o.OSDposition, value) && value <= 9)
                fOSDdisplayposition = std::uint8_t(value);
            if (!o.OSDvalues.isEmpty()) {
                // Bit n is set when the tag Vn holds the number n itself. With V0 = 0, V2 = 2 and
                // V5 = 7, bits 0 and 2 are set and V5 is ignored, which gives 1 + 4 = 5. An empty
                // option text skips this block and keeps the default set.
                std::uint8_t set = 0;
                for (int n = 0; n < 8; ++n)
                    if (strictuint(getxmltag(o.OSDvalues, QStringLiteral("V%1").arg(n)), value) && value == n)
                        set |= std::uint8_t(1U << n);
                fOSDcurrOSDSet = set;
            }
            fOSDvisible = o.OSDvisible;
        }
        // 3.
        setsbbarcolor(barwhite);
        backgroundimage->clear();
        // 5.
        forcedsdpanel->hide();
        replaypanel->hide();
        simpleinfotxtlabel->hide();
        simpleinfotxtlabel->clear();
        // 6.
        freplayendtime = date2int(GMTNow());
        // Dates count in days, so 1/48 is half an hour: with an end of 14:00 the proposed replay
        // starts at 13:30.
        freplaystarttime = date2int(int2date(freplayendtime) - 1.0 / 48.0);
        // 7. The operator's identity (the security id stays with the engine).
        if (datasystem && datasystem->fcommsengine) {
            fusername = datasystem->fcommsengine->UserName();
            fuserorg = datasystem->fcommsengine->OrgName();
            fuserid = datasystem->fcommsengine->UserID();
        }
        // 8.
        infolabel->hide();
        videoposition->setPosition(0);
        // 9.
        HeightDifference = topinfopanel->height() + sbpanel->height() + 1;
        // 10.
        if (SystemNotifyEngine) {
            // The callback holds a guarded pointer, so a notification that comes after the panel
            // has gone does nothing.
            SystemNotifyEngine->registernotifyowner(
                this,
                [self = QPointer<Tvideoframe>(this)](asystemnotifymsgid id, const QString& data) {
                    if (self)
                        self->systemmessages(std::uint8_t(id), data);
                },
                0, snrtvideoframe);
            // Remembered so that the destructor deregisters just a panel that was registered.
            fregistered = true;
        }
        // The picture is the panel's last child. Each repaint of it looks at
        // the panel's children after it for any that cover it (none does),
        // and at every picture of a live stream that look is not free.
        videodisplaypanel->raise();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.Create : "), e);
    }
}

// Builds the widgets from top to bottom in the order they appear, then the menu and the timers.
// Every control is a child of the panel or of one of its bars, so Qt deletes them with the panel.
void Tvideoframe::buildcontrols()
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    resize(510, 271);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    topinfopanel = new QWidget(this);
    topinfopanel->setObjectName(QStringLiteral("topinfopanel"));
    topinfopanel->setFixedHeight(20);
    topinfopanel->setAutoFillBackground(true);
    QPalette tp = topinfopanel->palette();
    tp.setColor(QPalette::Window, colorrefcolor(0x00F6F6F6));
    topinfopanel->setPalette(tp);
    auto* top = new QHBoxLayout(topinfopanel);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    forcedsdpanel = new QWidget(topinfopanel);
    forcedsdpanel->setObjectName(QStringLiteral("forcedsdpanel"));
    forcedsdpanel->setFixedWidth(6);
    forcedsdpanel->setToolTip(QStringLiteral("Forced SD Replay"));
    forcedsdpanel->setStyleSheet(QStringLiteral("background-color: blue;"));
    channelnopanel = new QLabel(topinfopanel);
    channelnopanel->setObjectName(QStringLiteral("channelnopanel"));
    channelnopanel->setFixedSize(20, 20);
    mirrorbtn = videobutton(topinfopanel, "mirrorbtn", QStringLiteral("Mirror Image"), 8);
    imagecapturebtn = videobutton(topinfopanel, "imagecapturebtn", QStringLiteral("Capture Image"), 9);
    showonmapbtn = videobutton(topinfopanel, "showonmapbtn", QStringLiteral("Show on Map"), 10);
    OSDBtn = videobutton(topinfopanel, "OSDBtn", QStringLiteral("On Screen Display"), 19);
    assetnamepanel = new QLabel(QStringLiteral("vehicle abc"), topinfopanel);
    assetnamepanel->setObjectName(QStringLiteral("assetnamepanel"));
    assetnamepanel->setAlignment(Qt::AlignCenter);
    // A long name is cut, never widens the panel past the list holding it.
    assetnamepanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    closebtn = videobutton(topinfopanel, "closebtn", QStringLiteral("Close"), 20);
    VideoMenuBtn = videobutton(topinfopanel, "VideoMenuBtn", QStringLiteral("Video Menu"), 13);
    floatframebtn = videobutton(topinfopanel, "floatframebtn", QStringLiteral("Float"), 7);
    playlivebtn = videobutton(topinfopanel, "playlivebtn", QStringLiteral("Live Stream Video"), 4);
    replay30secbtn = videobutton(topinfopanel, "replay30secbtn", QStringLiteral("Replay Last 30 Seconds"), 18);
    for (QWidget* w : std::initializer_list<QWidget*>{forcedsdpanel, channelnopanel, mirrorbtn, imagecapturebtn,
                                                      showonmapbtn, OSDBtn})
        top->addWidget(w);
    top->addWidget(assetnamepanel, 1);
    for (QWidget* w :
         std::initializer_list<QWidget*>{replay30secbtn, playlivebtn, floatframebtn, VideoMenuBtn, closebtn})
        top->addWidget(w);
    main->addWidget(topinfopanel);

    videodisplaypanel = new avideosurface(this);
    videodisplaypanel->setObjectName(QStringLiteral("videodisplaypanel"));
    videodisplaypanel->setMinimumSize(40, 30);
    auto* dl = new QVBoxLayout(videodisplaypanel);
    dl->setContentsMargins(0, 0, 0, 0);
    backgroundimage = new QLabel(videodisplaypanel);
    backgroundimage->setObjectName(QStringLiteral("backgroundimage"));
    backgroundimage->setAlignment(Qt::AlignCenter);
    // The still is stretched to the label's size. The ignored size policy below keeps a large
    // picture from forcing its own size on the layout.
    backgroundimage->setScaledContents(true);
    backgroundimage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // The label covers the surface, so without this it would take the mouse events meant for the
    // display panel beneath it.
    backgroundimage->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont cf(QStringLiteral("Tahoma"));
    cf.setPixelSize(19);
    cf.setBold(true);
    backgroundimage->setFont(cf);
    backgroundimage->setStyleSheet(QStringLiteral("color: blue;"));
    dl->addWidget(backgroundimage);
    // This label is in no layout. It floats over the picture, and activatemessagepanel gives it
    // its place and size for each text.
    simpleinfotxtlabel = new QLabel(videodisplaypanel);
    simpleinfotxtlabel->setObjectName(QStringLiteral("simpleinfotxtlabel"));
    simpleinfotxtlabel->setTextFormat(Qt::RichText);
    simpleinfotxtlabel->setWordWrap(true);
    simpleinfotxtlabel->setStyleSheet(QStringLiteral(
        "QLabel { color: white; background-color: #0072C6; border: 1px solid grey; font-family: Tahoma; "
        "font-size: 11px; font-weight: bold; }"));
    main->addWidget(videodisplaypanel, 1);

    replaypanel = new QWidget(this);
    replaypanel->setObjectName(QStringLiteral("replaypanel"));
    replaypanel->setFixedHeight(22);
    main->addWidget(replaypanel);

    sbpanel = new QWidget(this);
    sbpanel->setObjectName(QStringLiteral("sbpanel"));
    sbpanel->setFixedHeight(20);
    sbpanel->setAutoFillBackground(true);
    auto* sb = new QHBoxLayout(sbpanel);
    sb->setContentsMargins(0, 0, 0, 0);
    sb->setSpacing(0);
    playbtn = videobutton(sbpanel, "playbtn", QStringLiteral("Play"), 0);
    playspeedbtn = videobutton(sbpanel, "playspeedbtn", QStringLiteral("Play Speed"), 15);
    recordbtn = videobutton(sbpanel, "recordbtn", QStringLiteral("Record"), 6);
    videotimepanel = new vftimelabel(QStringLiteral("00:00:00"), sbpanel);
    videotimepanel->setObjectName(QStringLiteral("videotimepanel"));
    // The time changes every second: a label of fixed size takes its new
    // text without laying out the panel and everything holding it again.
    videotimepanel->setFixedSize(64, 20);
    videotimepanel->setAlignment(Qt::AlignCenter);
    // The message line and the position bar share the stretching space of the status bar. For
    // replay and file video one is hidden while the other shows; live video uses the message line
    // alone.
    infolabel = new TRunLabel(sbpanel);
    infolabel->setObjectName(QStringLiteral("infolabel"));
    infolabel->SetSteps(60);
    infolabel->SetSpeed(110);
    QFont lf(QStringLiteral("Tahoma"));
    lf.setPixelSize(11);
    infolabel->SetFont(lf, Qt::black);
    infolabel->fautorestart = true;
    infolabel->SetRText(QString());
    infolabel->RLStop();
    videoposition = new avideopositionbar(sbpanel);
    replaydownbtn = videobutton(sbpanel, "replaydownbtn", QStringLiteral("Change Replay Selection"), 21);
    sb->addWidget(playbtn);
    sb->addWidget(playspeedbtn);
    sb->addWidget(recordbtn);
    sb->addWidget(videotimepanel);
    sb->addWidget(infolabel, 1);
    sb->addWidget(videoposition, 1);
    sb->addWidget(replaydownbtn);
    main->addWidget(sbpanel);

    playtimemenu = new QMenu(this);
    FullLiveVideo1 = playtimemenu->addAction(QStringLiteral("Full Live"), this, [this] { FullLiveVideo1Click(); });
    N10sec1 = playtimemenu->addAction(QStringLiteral("10 sec"), this, [this] { N10sec1Click(); });
    N60sec1 = playtimemenu->addAction(QStringLiteral("60 sec"), this, [this] { N60sec1Click(); });
    // The same menu of live modes opens with a right click on either button, at the point where
    // the mouse was.
    for (QToolButton* b : {playbtn, playlivebtn}) {
        b->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(b, &QWidget::customContextMenuRequested, this,
                [this, b](const QPoint& at) { playtimemenu->popup(b->mapToGlobal(at)); });
    }
    connect(playbtn, &QToolButton::clicked, this, [this] { playbtnClick(playbtn); });
    connect(playlivebtn, &QToolButton::clicked, this, [this] { playlivebtnClick(); });
    connect(closebtn, &QToolButton::clicked, this, [this] { closebtnClick(); });

    // The timers are created with their interval in milliseconds but not started. They are
    // repeating timers, so a handler that should run once per start has to stop its timer itself.
    const auto timer = [this](QTimer*& t, int ms) {
        t = new QTimer(this);
        t->setInterval(ms);
    };
    timer(clicktimer, 150);
    timer(bufferpositiontimer, 600);
    timer(jumptimer, 1000);
    timer(delayresizetimer, 1000);
    timer(delaytimedisplay, 2000);
    timer(limitediframecolortimer, 60000);
    connect(delayresizetimer, &QTimer::timeout, this, [this] { delayresizetimerTimer(); });
    connect(limitediframecolortimer, &QTimer::timeout, this, [this] { limitediframecolortimerTimer(); });
    buildtimelinecontrols();
    buildclickcontrols();
    buildmenucontrols();
}

// fstopping is set before anything else, because the handlers and queued calls test it and return;
// otherwise one of them could start the stream again during the teardown. The main steps have a
// try block of their own, so a failure in one is logged and the next still runs.
Tvideoframe::~Tvideoframe()
{
    // 1.
    fstopping = true;
    try {
        for (QTimer* t :
             {delaytimedisplay, jumptimer, delayresizetimer, limitediframecolortimer, clicktimer, bufferpositiontimer})
            t->stop();
        // 2.
        if (fregistered && SystemNotifyEngine)
            SystemNotifyEngine->deregisternotifyowner(this);
        // 3.
        try {
            // The player must be idle before releasestream drops it, as its callbacks run on its
            // own thread and use this panel.
            if (VideoStreamPlayer) {
                VideoStreamPlayer->stopplay();
                VideoStreamPlayer->ShutDown();
                VideoStreamPlayer->waitfornotbusy();
            }
        } catch (const std::exception& e) {
            fault(QStringLiteral("Tvideoframe.Destroy Stop VideoStreamPlayer : "), e);
        }
        // 4.
        try {
            releasestream();
        } catch (const std::exception& e) {
            fault(QStringLiteral("Tvideoframe.Destroy Release VideoStreamObject : "), e);
        }
        // 5.
        try {
            if (amaptrackpanel* map = linkedmap()) {
                // The link is cleared before the map is closed, so the panel no longer points at a
                // map that is going away.
                fmap.clear();
                map->closemap();
            }
        } catch (const std::exception& e) {
            fault(QStringLiteral("Tvideoframe.Destroy Close Linked Map : "), e);
        }
        fpaintbitmap = QImage();
        // 6.
        if (fvideorequest == vcrvelmorareplay && datasystem) {
            // An exception here is dropped without a log entry, and the teardown goes on.
            try {
                datasystem->DeRegisterVideoReplayFrame(fassetid);
            } catch (const std::exception&) {
            }
        }
        // 7.
        {
            std::lock_guard<std::mutex> hold(imagelock);
            imageholder.clear();
        }
        imagehistory.clear();
        flastvideoframe.reset();
        // 8.
        try {
            // The file is deleted after the stream has been released, since the stream plays from
            // it. The test for an empty name keeps the path from being the bare folder.
            if (fvideorequest == vcrlocalfileplay && DeletLocalFile && !VideoFile.isEmpty()) {
                const QString file = VideoFileFolder + QLatin1Char('/') + VideoFile;
                if (QFile::exists(file))
                    QFile::remove(file);
            }
        } catch (const std::exception& e) {
            fault(QStringLiteral("Tvideoframe.Destroy Delete Flagged Local File : "), e);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.Destroy : "), e);
    }
}

// Adds the exception's text to the place name and logs both. It is also called on the player's
// thread, by framereceive and processvideotrackstatus, so it must not touch controls.
void Tvideoframe::fault(const QString& where, const std::exception& e) const
{
    logfaults(where + vfmessage(e), &e);
}

// fclock, when set, replaces the real clock. A steady clock is used because a change of the system
// time must not upset the 250 ms guard of the play button.
std::chrono::steady_clock::time_point Tvideoframe::now() const
{
    return fclock ? fclock() : std::chrono::steady_clock::now();
}

// Reads the state of the button, not of the player: a paused file counts as not playing, while a
// panel held by pause() still counts as playing.
bool Tvideoframe::Playing() const
{
    return fplaytag > 0;
}

// Sets picture and tag together; the tag is what Playing() and the next press go by. The file's
// calls use 0 with tag 0 for play, 1 with tag 1 for stop and 2 with tag 1 for pause. A glyph
// outside 0 to 2 falls back to icon 0.
void Tvideoframe::setplaybutton(int glyph, int tag)
{
    fplayglyph = glyph;
    fplaytag = tag;
    static const int glyphs[] = {0, 1, 2};
    const int g = glyph >= 0 && glyph <= 2 ? glyphs[glyph] : 0;
    if (datasystem && datasystem->videoimages16x16 && g < datasystem->videoimages16x16->count())
        playbtn->setIcon(datasystem->videoimages16x16->icon(g));
    else
        playbtn->setText(glyph == 0 ? QStringLiteral("P") : glyph == 1 ? QStringLiteral("S") : QStringLiteral("||"));
    // The tag has changed, and with it possibly the answer of movingpicture(), so the still is
    // shown or taken away here.
    placestill();
}

// A panel that already floats hides its Float button, and the busy mark is cleared.
void Tvideoframe::setfloatingform(bool value)
{
    FloatingForm = value;
    fbusyfloating = false;
    floatframebtn->setVisible(!value);
}

// The field is kept equal to the label, since streams started later take the asset name from it.
void Tvideoframe::setassetcaption(const QString& caption)
{
    fassetname = caption;
    assetnamepanel->setText(caption);
}

// ---------------------------------------------------------------- properties

void Tvideoframe::setrequesttype(std::uint8_t type)
{
    // A repeated type returns early. This matters for limited live, where running the switch again
    // would put the chosen interval back to 10.
    const auto value = static_cast<nvnetclientrequest>(type);
    if (value == fvideorequest)
        return;
    fvideorequest = value;
    try {
        const auto showinfolabel = [this](bool show) {
            infolabel->setVisible(show);
            if (show) {
                infolabel->RLStop();
                infolabel->SetRText(QString());
            }
        };
        switch (value) {
        case vcrlivevideo:
        case vcrlimitedlive: {
            const bool limited = value == vcrlimitedlive;
            videoposition->hide();
            showinfolabel(true);
            replaydownbtn->hide();
            playspeedbtn->hide();
            recordbtn->hide();
            playlivebtn->setVisible(limited);
            replay30secbtn->setVisible(limited);
            showonmapbtn->setVisible(!limited);
            if (limited) {
                // LimitedIframe is the interval the panel returns to, factivelimitedframe the one
                // in use now. A value of 0 in the second means full live.
                LimitedIframe = 10;
                factivelimitedframe = 10;
            }
            break;
        }
        case vcrvelmorareplay:
        case vcrlocalfileplay:
        case vcrremotefileplay:
            videoposition->show();
            showinfolabel(false);
            // For the file kinds the selection button is hidden; for a replay its visibility is
            // left as it is.
            if (value != vcrvelmorareplay)
                replaydownbtn->hide();
            playspeedbtn->setVisible(value != vcrvelmorareplay);
            recordbtn->hide();
            playlivebtn->hide();
            replay30secbtn->hide();
            showonmapbtn->show();
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("setrequesttype : "), e);
    }
}

// Takes over the channel for the stream, the replay selection, the top bar and the caption of the
// empty display. It does not change a running stream; start() passes the channel on.
void Tvideoframe::setchannel(std::uint8_t value)
{
    if (fstopping || value == fchannel)
        return;
    fchannel = value;
    freplaychannel = value;
    if (value != 0)
        setchannelbuttonglyph(replaychannelbtn, replaychannelglyph(value));
    // A negative image index leaves the channel label as it was. Without an image list the number
    // is shown as text.
    const int image = videochannelimage(value);
    if (image >= 0 && datasystem && datasystem->videoimages)
        channelnopanel->setPixmap(datasystem->videoimages->pixmap(image));
    else if (image >= 0)
        channelnopanel->setText(QString::number(value));
    // Setting a text on a QLabel also drops the pixmap it holds, so this replaces a still that is
    // showing.
    backgroundimage->setText(DisplayChannelName ? QStringLiteral("AV") + QString::number(value) : QString());
}

void Tvideoframe::setforcedSD(bool value)
{
    if (value == fforcedSD)
        return;
    fforcedSD = value;
    forcedsdpanel->setVisible(value);
    // The replay selection has its own copy of the setting and may already agree, so it is
    // compared separately before its button changes.
    if (freplayforcedSD != value) {
        freplayforcedSD = value;
        // The button's glyph is what its next press toggles.
        setbuttonglyph(replayforcedsdbtn, value ? 12 : 11);
    }
}

// The start time also becomes the proposed start of the next replay selection. An unchanged value
// returns early and so leaves a selection the operator has altered alone.
void Tvideoframe::setstarttime(std::uint32_t value)
{
    if (value == fstarttime)
        return;
    fstarttime = value;
    freplaystarttime = value;
}

void Tvideoframe::setendtime(std::uint32_t value)
{
    if (value == fendtime)
        return;
    fendtime = value;
    freplayendtime = value;
}

// Completes a start that had to wait. start() and playbtnClick set fpendingstart when the state is
// 0; the first change to another value comes here and carries the start out.
void Tvideoframe::setvideoconnectstate(std::uint8_t value)
{
    if (fstopping || value == fvideoconnectstate)
        return;
    fvideoconnectstate = value;
    if (value == 0 || !fpendingstart)
        return;
    try {
        // The device details are read again because they may have changed or become known while
        // the panel waited. A lookup function set on the panel goes before the asset table.
        zqvideodetailsrecord video;
        if (fgetassetvideodata)
            video = fgetassetvideodata(fassetid);
        else if (datasystem && datasystem->AssetTableManager)
            video = datasystem->AssetTableManager->getassetvideodata(fassetid);
        // An invalid record leaves the old address in place. The info text holds the unit id, the
        // MAC address and the connect address in its tags 1 to 3.
        if (video.valid) {
            funitid = getxmltag(video.info, 1);
            fmac = getxmltag(video.info, 2);
            fconnectaddress = getxmltag(video.info, 3);
            fhost = video.server;
            fportno = video.port;
        }
        // With a stream already present, a press of play is enough; otherwise start() has to get
        // the stream first.
        if (VideoStreamObject)
            pressplay(playbtn);
        else
            start();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.setvideoconnectstate : "), e);
    }
}

// ---------------------------------------------------------------- start

zqvideostatusproc Tvideoframe::statusproc()
{
    // The record names this panel as context and calls receivestatusproc through a guarded
    // pointer. It is built anew for each registration, also when restart() moves the registration
    // to another handle.
    zqvideostatusproc p;
    p.context = this;
    QPointer<Tvideoframe> self(this);
    p.proc = [self](const QString& info) {
        if (self)
            self->receivestatusproc(info);
    };
    return p;
}

// Makes a stream that this panel owns, filled from its fields, but neither starts nor registers
// it. Live streams come from livevideomanager instead. On an exception it logs and returns null,
// which the callers report to the operator.
std::unique_ptr<zqvideostreamobj> Tvideoframe::newstreamobject(nvnetclientrequest kind)
{
    std::unique_ptr<zqvideostreamobj> s;
    try {
        const aoptionsobj& o = options();
        s = std::make_unique<zqvideostreamobj>(universalerror().callback(), o.tmpfilesfolder, o.videodllfolder,
                                               o.videodllfolder);
        if (auto f = videopanelplayerfactory())
            s->setplayerfactory(f);
        s->VideoRequest = kind;
        s->Channel = fchannel;
        s->StartTime = fstarttime;
        s->EndTime = fendtime;
        s->OffsetDate = 0;
        s->User = fusername;
        s->Org = fuserorg;
        s->UserID = fuserid;
        s->AssetName = fassetname;
        s->OrgID = fassetorgid;
        s->Organisation = fassetorg;
        // The stream raises these on its receive thread: the panel acts on the main thread.
        const auto tomain = [this](void (Tvideoframe::*handler)()) {
            // Drops the stream argument and leaves just the queued call, so the handlers read
            // VideoStreamObject when they run, not the stream that raised the event.
            return [h = onmainthread(handler)](zqvideostreamobj*) { h(); };
        };
        s->OnTimeTick = tomain(&Tvideoframe::streamticktime);
        // Each kind gets what it needs to find its source: a replay the server and device, a local
        // file its name and folder, a remote file a name and a server. Only the remote file
        // reports its details later, through OnFileInfoChange; a local file has them as soon as it
        // is open.
        switch (kind) {
        case vcrvelmorareplay:
            s->ForcedSD = fforcedSD;
            s->Hosts = fhost;
            s->Portno = fportno;
            s->MacAddress = fmac;
            s->DeviceID = funitid;
            s->DeviceConnectAddress = fconnectaddress;
            s->OnClientConnected = tomain(&Tvideoframe::videoclientconnected);
            break;
        case vcrlocalfileplay:
            s->Filename = VideoFile;
            s->FileLocation = VideoFileFolder;
            break;
        case vcrremotefileplay:
            s->Filename = VideoFile;
            s->Hosts = fhost;
            s->Portno = fportno;
            s->DeviceID = funitid;
            s->OnClientConnected = tomain(&Tvideoframe::videoclientconnected);
            s->OnFileInfoReceived = tomain(&Tvideoframe::OnFileInfoChange);
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        s.reset();
        fault(QStringLiteral("Tvideoframe.start Replay Create Video Stream Object : "), e);
    }
    return s;
}

std::function<void()> Tvideoframe::onmainthread(void (Tvideoframe::*handler)())
{
    // The engine's threads are joined before the panel goes, so the queued
    // call only has to be dropped when the panel has gone since.
    QPointer<Tvideoframe> self(this);
    // Two checks are needed: the first when the engine's thread calls, the second when the main
    // thread gets to the queued call, since the panel may have begun to stop in between.
    return [self, handler] {
        if (QObject* receiver = self.data())
            QMetaObject::invokeMethod(
            receiver,
            [self, handler] {
                if (self && !self->fstopping)
                    (self.data()->*handler)();
            },
            Qt::QueuedConnection);
    };
}

// Must come before attachplayer, which asks the stream for the player belonging to this same
// handle. start() sets fholdhandle and VideoStreamObject beforehand.
void Tvideoframe::registerdisplay()
{
    VideoStreamObject->registerdisplayclient(fholdhandle, statusproc());
}

// Wraps the stream's player for this surface and connects it to the panel. witheof is false for
// live video, which has no end, and true for replay and files. A missing player is accepted here
// and reported when play is pressed.
void Tvideoframe::attachplayer(bool witheof)
{
    {
        // The new player is obtained before the lock is taken, so the lock covers just the
        // exchange of the pointer.
        auto player = adaptvideopanelplayer(VideoStreamObject->getstreamplayer(fholdhandle));
        std::lock_guard<std::mutex> hold(fplayerguard);
        VideoStreamPlayer = std::move(player);
    }
    // A hold set by pause() belonged to the former player and must not make restart() act on this
    // one.
    fheldforrestart = false;
    placestill();
    if (!VideoStreamPlayer)
        return;
    // The display settings live in the panel and are handed to each player as it is attached.
    VideoStreamPlayer->setosd(fOSDdisplayposition, fOSDcurrOSDSet, fOSDvisible);
    QPointer<Tvideoframe> self(this);
    VideoStreamPlayer->setevents(
        this,
        [self] {
            if (self)
                self->OnVideoStarted();
        },
        onmainthread(&Tvideoframe::playticktime),
        witheof ? onmainthread(&Tvideoframe::OnEofproc) : std::function<void()>(),
        [self](const apositionrecord& r) {
            // Runs on the player's thread; the panel's own state is not touched.
            return self ? self->processvideotrackstatus(r) : astatusresultrecord{};
        });
}

// Counts both end seconds: 10:00:00 to 10:05:00 is 300 + 1 = 301. The result is at least 1 even
// for equal times, so start() can divide by it, and times in reverse order give the same length.
void Tvideoframe::computerequestseconds()
{
    frequestseconds = std::uint32_t(std::llabs(zqsecondsbetween(int2date(fstarttime), int2date(fendtime)))) + 1;
}

void Tvideoframe::showtime(std::uint32_t packedgmt)
{
    videotimepanel->setText(localhms(packedgmt));
}

// Brings the panel from its stored settings to playing. Live and file requests return when a
// stream exists already, whereas a replay reuses its stream with the new settings. Failures show a
// message on the panel, and exceptions are logged.
void Tvideoframe::start()
{
    if (fstopping)
        return;
    try {
        // 1.
        fholdhandle = videodisplaypanel->surfaceid();
        // From now on setactivelimitedframe restarts the stream when the interval changes; before
        // the first start it merely stores the value.
        ffirststartcompleted = true;
        limitediframecolortimer->stop();
        switch (fvideorequest) {
        case vcrlivevideo:
        case vcrlimitedlive: {
            // 2.
            if (VideoStreamObject)
                return;
            // Without a connection the start is put off; setvideoconnectstate calls back when the
            // state changes.
            if (fvideoconnectstate == 0) {
                fpendingstart = true;
                return;
            }
            fpendingstart = false;
            // Limited live counts as limited only while an interval is set. With interval 0 it
            // runs as full live and gets no frame callback.
            const bool limited = fvideorequest == vcrlimitedlive && factivelimitedframe > 0;
            videotimepanel->setText(limited ? QString() : QStringLiteral("00:00:00"));
            const aoptionsobj& o = options();
            if (livevideomanager) {
                if (auto f = videopanelplayerfactory())
                    livevideomanager->setplayerfactory(f);
                // The manager keeps ownership of this stream, so fownedstream stays empty and the
                // stream must be given back with deregisterlivestream, using the same handle,
                // asset, channel and interval.
                VideoStreamObject = livevideomanager->registerlivestream(
                    fholdhandle, statusproc(), fassetid, funitid, fconnectaddress, fmac, fchannel, factivelimitedframe,
                    fusername, fuserorg, fuserid, fhost, fportno, o.tmpfilesfolder, o.videodllfolder,
                    o.videodllfolder);
            }
            if (!VideoStreamObject) {
                activatemessagepanel(QStringLiteral("System Error : Unable to activate Live Stream"));
                return;
            }
            VideoStreamObject->AssetName = fassetname;
            VideoStreamObject->OrgID = fassetorgid;
            VideoStreamObject->Organisation = fassetorg;
            attachplayer(false);
            // In this mode the pictures come from received frames turned into stills, so the
            // frames have to be passed to the panel.
            if (limited && VideoStreamPlayer) {
                QPointer<Tvideoframe> self(this);
                VideoStreamPlayer->setframereceive([self](zqvideofileframe& frame) {
                    if (self)
                        self->framereceive(frame);
                });
            }
            // forceplay lets the press through the 250 ms guard, and the null sender marks it as
            // made by the program. playbtnClick clears the flag again.
            forceplay = true;
            pressplay(nullptr);
            break;
        }
        case vcrvelmorareplay: {
            // 3.
            if (VideoStreamObject) {
                // The same stream plays again with new times or another channel. OffsetDate tells
                // it where to go on; 0 means from the start.
                VideoStreamObject->Channel = fchannel;
                VideoStreamObject->ForcedSD = fforcedSD;
                VideoStreamObject->StartTime = fstarttime;
                VideoStreamObject->EndTime = fendtime;
                VideoStreamObject->OffsetDate = restartoffsettime;
            } else {
                fownedstream = newstreamobject(vcrvelmorareplay);
                VideoStreamObject = fownedstream.get();
                if (!VideoStreamObject) {
                    activatemessagepanel(QStringLiteral("System Error : Unable to activate Replay Stream"));
                    return;
                }
                registerdisplay();
                attachplayer(true);
                // A new stream starts at the beginning, so an offset left from before must not
                // move the time display and position bar below.
                restartoffsettime = 0;
            }
            computerequestseconds();
            // A stream that is not active is started, and playing begins in videoclientconnected
            // once it has connected. One that is already connected gives no such event, so the
            // player is told directly.
            if (!VideoStreamObject->Active())
                VideoStreamObject->start();
            else if (VideoStreamObject->CommsConnected() && VideoStreamPlayer)
                VideoStreamPlayer->startreplay();
            if (restartoffsettime != 0) {
                showtime(restartoffsettime);
                // Turns the offset into a percentage of the requested span. For 10:00:00 to
                // 10:05:00 the span is 301 seconds; an offset of 10:01:00 gives 61, and 61 / 301 *
                // 100 = 20.3 is set as 20.
                const double seconds =
                    double(std::llabs(zqsecondsbetween(int2date(fstarttime), int2date(restartoffsettime))) + 1);
                videoposition->setPosition(int(std::nearbyint(seconds / double(frequestseconds) * 100.0)));
                restartoffsettime = 0;
            } else {
                showtime(fstarttime);
                videoposition->setPosition(0);
            }
            // A press toggles, so it is made only when the panel is not playing; on a playing one
            // it would pause the replay just started.
            if (!Playing()) {
                forceplay = true;
                pressplay(nullptr);
            }
            break;
        }
        case vcrlocalfileplay: {
            // 4.
            if (VideoStreamObject)
                return;
            fownedstream = newstreamobject(vcrlocalfileplay);
            VideoStreamObject = fownedstream.get();
            if (!VideoStreamObject) {
                activatemessagepanel(QStringLiteral("System Error : Unable to activate Replay Stream"));
                return;
            }
            // A local file is opened before the display is registered, unlike the other kinds,
            // because the channel, times and names read below come from the opened file.
            if (!VideoStreamObject->start()) {
                const QString error = VideoStreamObject->LastError();
                activatemessagepanel(error.isEmpty() ? QStringLiteral("Unable to Open Video File") : error);
                return;
            }
            registerdisplay();
            attachplayer(true);
            // Here the data flows from the stream to the panel: the file tells which asset,
            // channel and period it holds. The setters are used so that the labels and the replay
            // selection follow.
            fassetid = VideoStreamObject->AssetID;
            setassetcaption(VideoStreamObject->AssetName);
            setchannel(VideoStreamObject->Channel);
            setstarttime(VideoStreamObject->StartTime);
            setendtime(VideoStreamObject->EndTime);
            computerequestseconds();
            fassetorg = VideoStreamObject->Organisation;
            fassetorgid = VideoStreamObject->OrgID;
            funitid = VideoStreamObject->DeviceID;
            showtime(fstarttime);
            videoposition->setPosition(0);
            // Called once by hand to bring the panel up to date before the first tick of the
            // stream.
            streamticktime();
            if (VideoStreamPlayer && VideoStreamPlayer->startlocalplay()) {
                if (!Playing()) {
                    forceplay = true;
                    pressplay(nullptr);
                }
            } else {
                activatemessagepanel(QStringLiteral("System Error : Unable to Start Video Player"));
            }
            break;
        }
        case vcrremotefileplay: {
            // 5.
            if (VideoStreamObject)
                return;
            fownedstream = newstreamobject(vcrremotefileplay);
            VideoStreamObject = fownedstream.get();
            if (!VideoStreamObject) {
                activatemessagepanel(QStringLiteral("System Error : Unable to activate Replay Stream"));
                return;
            }
            registerdisplay();
            attachplayer(true);
            computerequestseconds();
            // This only begins the connection. videoclientconnected starts the player, and
            // OnFileInfoChange then supplies the true channel and times.
            VideoStreamObject->start();
            showtime(fstarttime);
            videoposition->setPosition(0);
            forceplay = true;
            // Keeps this automatic press from being sent on to panels joined by the same sync
            // code.
            skipsyncnotify = true;
            pressplay(nullptr);
            skipsyncnotify = false;
            break;
        }
        default: break;
        }
    } catch (const std::exception& e) {
        // An exception may have skipped the reset above; a flag left set would silence the sync
        // messages of later presses.
        skipsyncnotify = false;
        fault(QStringLiteral("Tvideoframe.start : "), e);
    }
}

void Tvideoframe::externalstart()
{
    if (!fstopping)
        start();
}

// ---------------------------------------------------------------- the play button

void Tvideoframe::pressplay(QObject* sender)
{
    // The way for the program to press play. The sender tells the handler who pressed: the play
    // button itself stands for the operator, null for the system.
    playbtnClick(sender);
}

// One handler for both directions: a tag other than 0 stops or pauses, a tag of 0 starts, waits
// for a connection or steps one frame. A sync message carries the tag from before the change, so 0
// tells the others to start. The order of the branches matters, since the later ones rely on a
// player and a connection being there.
void Tvideoframe::playbtnClick(QObject* sender)
{
    // 1.
    if (fplaybtnlock || fstopping)
        return;
    // Keeps a press from running inside another, for example when a notification leads back here.
    // It is released after the catch, so a failed press does not block the button.
    fplaybtnlock = true;
    try {
        bool completed = false;
        // 2.
        const auto t = now();
        // Ignores a second press shortly after a completed one: 200 ms after it nothing happens,
        // 300 ms after it the press counts. The constructor sets the time too, so the guard also
        // covers the first moments of a new panel.
        const bool guarded = !forceplay && std::chrono::abs(t - fplaybtntimelock) < std::chrono::milliseconds(250);
        if (!guarded) {
            forceplay = false;
            limitediframecolortimer->stop();
            const bool limited = fvideorequest == vcrlimitedlive;
            if (fplaytag != 0) {
                // 3. Stop.
                if (SyncVideoCode != 0 && !skipsyncnotify && SystemNotifyEngine)
                    SystemNotifyEngine->sendnotifymsg(
                        this, snrtvideoframe, snmidvideosyncplaychange,
                        QStringLiteral("<syncno>%1</syncno><play>%2</play>").arg(SyncVideoCode).arg(fplaytag));
                // Goes to the catch below, which logs it; the button keeps its state and the flags
                // are still reset.
                if (!VideoStreamPlayer)
                    throw std::runtime_error("no video player is attached");
                // Fetched before the player stops and perhaps goes with its stream, to serve as
                // the still of the stopped panel.
                const QImage current = VideoStreamPlayer->CurrentFrame();
                fplaystopreason = sender == playbtn ? psrbutton : psrsystem;
                if (livekind()) {
                    // When the operator stops full live in a limited live panel, the panel goes
                    // back to key frames and does not stay stopped.
                    const bool restartlimited = limited && sender == playbtn && factivelimitedframe == 0;
                    VideoStreamPlayer->stopplay();
                    // The registration is given up with the interval it was made with, so
                    // resetvideoobjects has to run before the interval changes. The lock flag
                    // skips this when the caller handles both itself or wants them kept.
                    if (limited && !factivelimitedframelock) {
                        resetvideoobjects();
                        factivelimitedframe = LimitedIframe;
                    }
                    deactivatemessagepanel();
                    setplaybutton(0, 0);
                    // Orange marks a stop that came through a status message, white a normal one.
                    if (limited)
                        setsbbarcolor(blockedstop ? barorange : barwhite);
                    blockedstop = false;
                    if (restartlimited) {
                        QPointer<Tvideoframe> self(this);
                        // Queued because fplaybtnlock is still held, and a direct call would
                        // return at once. When it runs, the stream is gone and the tag is 0, so it
                        // takes branch 4.1 and leads to start() with the key-frame interval.
                        QMetaObject::invokeMethod(
                            this,
                            [self] {
                                if (self && !self->fstopping) {
                                    self->forceplay = true;
                                    self->playbtnClick(self->playbtn);
                                }
                            },
                            Qt::QueuedConnection);
                    }
                } else if (filekind()) {
                    setplaybutton(0, 0);
                    // At the end of the file there is nothing left to pause, so only the button
                    // changes.
                    if (!VideoStreamPlayer->EOF_())
                        VideoStreamPlayer->setpaused(true);
                }
                // Stored as a deep copy, independent of the player's picture. A stopped live panel
                // shows it now; with a replay or file the surface goes on drawing, so
                // drawvideobitmap merely keeps it.
                if (!current.isNull()) {
                    fpaintbitmap = current.copy();
                    drawvideobitmap();
                }
                completed = true;
            } else if (limited && !VideoStreamObject) {
                // 4.1
                QPointer<Tvideoframe> self(this);
                // start() presses play itself, and that press would be refused while this one
                // holds the lock. Queuing lets this press finish first.
                QMetaObject::invokeMethod(
                    this,
                    [self] {
                        if (self)
                            self->externalstart();
                    },
                    Qt::QueuedConnection);
            } else if (!VideoStreamPlayer) {
                // 4.2
                const QString text = QStringLiteral("System Error : Videoplayer Unavailable");
                // A message function set on the panel goes before the program's own message
                // window.
                if (fshowinfomessage)
                    fshowinfomessage(text);
                else if (datasystem)
                    datasystem->showInfoMessage(text, ttierror, false);
            } else if (fvideoconnectstate == 0) {
                // 4.3
                fpendingstart = true;
            } else if (filekind() && (getkeyboardshiftstate() & Qt::ControlModifier)) {
                // 4.4 One frame forward (with Shift, every frame of the second).
                const bool all = getkeyboardshiftstate() & Qt::ShiftModifier;
                // A step leaves completed false and the button unchanged, so it does not renew the
                // 250 ms guard and steps can follow each other quickly.
                VideoStreamPlayer->setGetSingleFrame(true);
                if (all)
                    VideoStreamPlayer->setGetAllSingleFrame(true);
                if (SyncVideoCode != 0 && !skipsyncnotify && SystemNotifyEngine)
                    SystemNotifyEngine->sendnotifymsg(this, snrtvideoframe, snmidvideosyncframeplay,
                                                      QStringLiteral("<syncno>%1</syncno><allframe>%2</allframe>")
                                                          .arg(SyncVideoCode)
                                                          .arg(all ? QStringLiteral("True") : QStringLiteral("False")));
            } else {
                // 4.5
                if (SyncVideoCode != 0 && !skipsyncnotify && SystemNotifyEngine)
                    SystemNotifyEngine->sendnotifymsg(
                        this, snrtvideoframe, snmidvideosyncplaychange,
                        QStringLiteral("<syncno>%1</syncno><play>%2</play>").arg(SyncVideoCode).arg(fplaytag));
                if (messagevisible())
                    deactivatemessagepanel();
                if (livekind()) {
                    // When the player refuses to start, the button keeps its play glyph and tag 0,
                    // so the next press tries again.
                    if (VideoStreamPlayer->startplay()) {
                        setplaybutton(1, 1);
                        fplaystopreason = psrplaying;
                        if (limited)
                            setsbbarcolor(factivelimitedframe > 0 ? barwhite : barlikegreen);
                        // The age shown by the bar's colour counts from now until the first key
                        // frame brings its own time.
                        flastframetime.Date = GMTNow();
                        flastframetime.Microsecond = 0;
                        blockedstop = false;
                    }
                } else if (filekind()) {
                    // At the end of the file the player is taken out of pause, but the button does
                    // not change to pause.
                    if (!VideoStreamPlayer->EOF_()) {
                        VideoStreamPlayer->setpaused(false);
                        setplaybutton(2, 1);
                    } else {
                        VideoStreamPlayer->setpaused(false);
                    }
                }
                completed = true;
            }
        }
        // 5.
        if (completed)
            fplaybtntimelock = t;
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.playbtnClick : "), e);
    }
    // Reset after every press that got this far, including failed ones. factivelimitedframelock
    // thus holds for a single press, and callers set it right before pressing.
    fplaybtnlock = false;
    factivelimitedframelock = false;
    // Play has begun, so a later change of the connection state must not press again and stop it.
    if (fplaytag == 1)
        fpendingstart = false;
    // Raised with the lock already released, so the receiver may press play itself. It also comes
    // after a press that the guard ignored.
    if (OnPlayBTNClick)
        OnPlayBTNClick(this);
}

// Starts or stops by program, whatever the time since the last press. Limited live may be without
// stream and player, because a stop can release both; the other kinds need the two present.
void Tvideoframe::toggleplay()
{
    if (fstopping)
        return;
    const bool limited = fvideorequest == vcrlimitedlive;
    if (!(limited || VideoStreamObject) || !(limited || VideoStreamPlayer))
        return;
    forceplay = true;
    if (!limited) {
        pressplay(nullptr);
    } else if (Playing()) {
        // At the normal interval the stop keeps registration and interval, so the next toggle just
        // presses play. At another value, such as 0 for full live, the flag stays off and the stop
        // puts the panel back to LimitedIframe.
        factivelimitedframelock = factivelimitedframe == LimitedIframe;
        pressplay(nullptr);
    } else if (VideoStreamObject) {
        pressplay(nullptr);
    } else {
        start();
    }
}

// Releases the stream of a limited live panel but leaves the button alone. factivelimitedframe
// must still hold the value the stream was registered with.
void Tvideoframe::resetvideoobjects()
{
    if (fstopping || fvideorequest != vcrlimitedlive)
        return;
    // The player goes with the stream's registration.
    {
        std::lock_guard<std::mutex> hold(fplayerguard);
        VideoStreamPlayer.reset();
    }
    if (VideoStreamObject && livevideomanager)
        livevideomanager->deregisterlivestream(fholdhandle, fassetid, fchannel, factivelimitedframe);
    VideoStreamObject = nullptr;
}

// Works for every kind and may be called without a stream. The player is dropped first because it
// wraps one that was obtained from the stream.
void Tvideoframe::releasestream()
{
    {
        std::lock_guard<std::mutex> hold(fplayerguard);
        VideoStreamPlayer.reset();
    }
    if (!VideoStreamObject)
        return;
    // A live stream is handed back to its manager; one made by the panel is taken off the display
    // and destroyed here. In both cases the raw pointer is cleared afterwards.
    if (livekind()) {
        if (livevideomanager)
            livevideomanager->deregisterlivestream(fholdhandle, fassetid, fchannel, factivelimitedframe);
    } else if (fownedstream) {
        fownedstream->deregisterdisplayclient(fholdhandle);
        fownedstream.reset();
    }
    VideoStreamObject = nullptr;
    placestill();
}

void Tvideoframe::stop()
{
    if (fstopping || !VideoStreamObject)
        return;
    try {
        if (VideoStreamPlayer) {
            // Shut down, stop, then wait: the stream may be released only once the player is no
            // longer busy.
            VideoStreamPlayer->ShutDown();
            VideoStreamPlayer->stopplay();
            VideoStreamPlayer->waitfornotbusy();
        }
        releasestream();
        // Stopped for good: the next start presses play to start, not to stop.
        setplaybutton(0, 0);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.stop : "), e);
    }
}

// Holds the player without touching the button, so the panel still counts as playing. restart() is
// the counterpart.
void Tvideoframe::pause()
{
    if (fstopping || !VideoStreamObject || !VideoStreamPlayer)
        return;
    try {
        VideoStreamPlayer->pause();
        // Held until restart: a move into another window keeps the surface
        // (and so the handle), and the player must still come back.
        fheldforrestart = true;
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.pause : "), e);
    }
}

// Brings the panel back to an empty display. The stop comes first, since it still works with the
// stored still and the label, which are cleared below.
void Tvideoframe::reset()
{
    if (fstopping)
        return;
    try {
        if (VideoStreamObject)
            stop();
        fvideodisplayed = false;
        // The stored still has to go as well, or placestill would find the label empty and draw
        // the old picture again.
        fpaintbitmap = QImage();
        backgroundimage->clear();
        backgroundimage->setText(DisplayChannelName ? QStringLiteral("AV") + QString::number(fchannel) : QString());
        placestill();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.reset : "), e);
    }
}

// Takes up playing after pause() or after the surface has changed its handle. With the same handle
// and no hold there is nothing to do.
void Tvideoframe::restart()
{
    if (fstopping || !VideoStreamObject || !VideoStreamPlayer)
        return;
    try {
        const quintptr handle = videodisplaypanel->surfaceid();
        const bool moved = handle != VideoStreamPlayer->DisplayHandle();
        if (!moved && !fheldforrestart)
            return;
        fheldforrestart = false;
        // The stream knows the display by its handle, so the registration moves from the old to
        // the new one. Later calls that deregister use fholdhandle, which is why it changes too.
        if (moved) {
            const quintptr old = fholdhandle;
            fholdhandle = handle;
            if (livekind() || filekind())
                VideoStreamObject->replacedisplayclient(old, handle, statusproc());
        }
        // Called directly so that the player has the new size before it restarts, not a second
        // later.
        delayresizetimerTimer();
        VideoStreamPlayer->restart(handle);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.restart : "), e);
    }
}

// ---------------------------------------------------------------- stream and player events

void Tvideoframe::videoclientconnected()
{
    // Second half of a replay or remote file start: start() opens the connection, and this begins
    // playing once it stands.
    if (fstopping || !VideoStreamPlayer)
        return;
    try {
        if (fvideorequest == vcrvelmorareplay || fvideorequest == vcrremotefileplay)
            VideoStreamPlayer->startreplay();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.videoclientconnected : "), e);
    }
}

void Tvideoframe::OnVideoStarted()
{
    if (fstopping || !VideoStreamObject || !VideoStreamPlayer)
        return;
    try {
        deactivatemessagepanel();
        // The caption of the empty display goes; a still is left to placestill.
        if (!backgroundimage->text().isEmpty())
            backgroundimage->setText(QString());
        placestill();
        // Runs for a remote file that belongs to a known download. The main window is updated only
        // when setvideoasseen reports success.
        if (fvideorequest == vcrremotefileplay && DeviceID != 0 && DownloadRef != 0 && datasystem &&
            datasystem->NotifyControl && datasystem->NotifyControl->setvideoasseen(DeviceID, DownloadRef))
            if (amainformservices* m = mainformservices())
                if (auto* w = dynamic_cast<Tmainform*>(m))
                    w->triggervideoupdate();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.OnVideoStarted : "), e);
    }
}

// A remote file's channel and period become known only after connecting. They replace the values
// from the request, and the length is worked out again for them.
void Tvideoframe::OnFileInfoChange()
{
    if (fstopping || !VideoStreamObject)
        return;
    try {
        setchannel(VideoStreamObject->Channel);
        setstarttime(VideoStreamObject->StartTime);
        setendtime(VideoStreamObject->EndTime);
        computerequestseconds();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.OnFileInfoChange : "), e);
    }
}


// ---------------------------------------------------------------- limited live

void Tvideoframe::setactivelimitedframe(std::uint16_t value)
{
    // Changes between key frames at an interval and full live, which is 0. From 10 to 0 while
    // playing: stop, deregister with 10, store 0, and start() registers again with 0.
    if (fstopping || value == factivelimitedframe)
        return;
    // Other request types and a panel not yet started just store the value; the first start picks
    // it up.
    if (fvideorequest != vcrlimitedlive || !ffirststartcompleted) {
        factivelimitedframe = value;
        return;
    }
    try {
        // After the forced stop the player must be idle before resetvideoobjects drops it.
        if (Playing()) {
            // A stop that leaves the interval and the registration to this setter.
            factivelimitedframelock = true;
            forceplay = true;
            pressplay(nullptr);
            if (VideoStreamPlayer)
                VideoStreamPlayer->waitfornotbusy();
        }
        resetvideoobjects();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.setactivelimitedframe : "), e);
    }
    // Stored only after the old registration has been given up with the old value. This and the
    // start stand outside the try, so they also run when the stop failed.
    factivelimitedframe = value;
    start();
}

// Switches to full live or back to LimitedIframe, not to the interval used before: with
// LimitedIframe at 10, a panel at 60 goes to 0 and then to 10.
void Tvideoframe::playlivebtnClick()
{
    setactivelimitedframe(factivelimitedframe > 0 ? 0 : LimitedIframe);
}

void Tvideoframe::FullLiveVideo1Click()
{
    setactivelimitedframe(0);
}

void Tvideoframe::N10sec1Click()
{
    setactivelimitedframe(10);
}

void Tvideoframe::N60sec1Click()
{
    setactivelimitedframe(60);
}

// First step of a limited live picture. The frame goes through resendlastimageframe to the image
// requester, comes back in imagecompleted and is shown by displayimage. Frames with a type other
// than 0 are left out.
void Tvideoframe::framereceive(zqvideofileframe& frame)
{
    // The player's thread: the frame is copied here, the controls change on the main thread.
    if (fstopping || frame.frametype != 0)
        return;
    try {
        // Held by a shared pointer so that the queued function keeps the copy alive until it has
        // run.
        auto copy = std::make_shared<zqvideofileframe>();
        frame.copyframe(*copy);
        QPointer<Tvideoframe> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, copy] {
                if (!self || self->fstopping)
                    return;
                Tvideoframe* f = self.data();
                try {
                    f->flastframetime = copy->MSDNTime;
                    // With ftimepaneltag set, the time display shows the size of the player's
                    // buffer in place of the time.
                    if (f->ftimepaneltag != 0 && f->VideoStreamPlayer)
                        f->videotimepanel->setText(bit2size(f->VideoStreamPlayer->BufferSize()));
                    else
                        f->videotimepanel->setText(
                            TimeOf(GetLocalTime(copy->MSDNTime.Date)).toString(QStringLiteral("hh:mm:ss")));
                    // The last frame is kept so that its image can be requested again without
                    // waiting for a new one.
                    if (!f->flastvideoframe)
                        f->flastvideoframe = std::make_unique<zqvideofileframe>();
                    copy->copyframe(*f->flastvideoframe);
                    f->resendlastimageframe();
                } catch (const std::exception& e) {
                    f->fault(QStringLiteral("Tvideoframe.framereceive : "), e);
                }
            },
            Qt::QueuedConnection);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.framereceive : "), e);
    }
}

// Asks for an image of the last frame and gets it later through imagecompleted. It needs a frame,
// an image engine and a requester, and returns quietly without them. The player's current image
// settings are used, or the defaults when there is no player.
void Tvideoframe::resendlastimageframe()
{
    if (fstopping || !flastvideoframe || !fImageEngine || !imagerequester())
        return;
    try {
        avideopanelplayer::aimagesettings settings;
        if (VideoStreamPlayer)
            settings = VideoStreamPlayer->imagesettings();
        QPointer<Tvideoframe> self(this);
        imagerequester()(fImageEngine, *flastvideoframe, settings, this, [self](const QByteArray& image) {
            if (self)
                self->imagecompleted(image);
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.resendlastimageframe : "), e);
    }
}

void Tvideoframe::imagecompleted(const QByteArray& image)
{
    if (fstopping)
        return;
    if (image.isEmpty()) {
        logfaults(QStringLiteral("Tvideoframe.imagecompleted : an image with zero bytes was found"));
        return;
    }
    try {
        // The oldest image goes once there are nine, before the new one is added, so the history
        // grows to nine and stays there.
        if (imagehistory.size() > 8)
            imagehistory.erase(imagehistory.begin());
        imagehistory.push_back(image);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.imagecompleted Store History Image : "), e);
    }
    {
        // displayimage reads the same holder, so both sides take this lock.
        std::lock_guard<std::mutex> hold(imagelock);
        imageholder = image;
    }
    triggerdisplayimage();
}

void Tvideoframe::triggerdisplayimage()
{
    // Images that arrive faster than they are shown are shown once, the latest.
    if (std::exchange(fimagepending, true))
        return;
    QPointer<Tvideoframe> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            // Cleared before drawing, so an image that arrives during displayimage queues a new
            // call and is not lost.
            self->fimagepending = false;
            self->displayimage();
        },
        Qt::QueuedConnection);
}

void Tvideoframe::displayimage()
{
    if (fstopping)
        return;
    try {
        QImage picture;
        {
            std::lock_guard<std::mutex> hold(imagelock);
            picture.loadFromData(imageholder);
        }
        // Data that cannot be decoded gives a null picture, and the one shown before stays.
        if (!picture.isNull())
            setvideobitmap(picture);
        // Updates the age colour at once and starts the one-minute period anew.
        limitediframecolortimerTimer();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.displayimage : "), e);
    }
}

// Colours the bar by the age of the last frame, or in one fixed colour for full live. Being
// stopped and started again, the timer counts its minute from the latest call, whether that came
// from the timer or from a new image.
void Tvideoframe::limitediframecolortimerTimer()
{
    limitediframecolortimer->stop();
    try {
        if (factivelimitedframe > 0)
            setsbbarcolor(std::uint32_t(GetTimeExpiredColor(GMTNow(), flastframetime.Date, true)));
        else
            setsbbarcolor(barlikegreen);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.limitediframecolortimerTimer : "), e);
    }
    if (!fstopping)
        limitediframecolortimer->start();
}

void Tvideoframe::setsbbarcolor(std::uint32_t colour)
{
    // The bar is set again on every tick of the key-frame colour, mostly to
    // the colour it has: a new style sheet restyles the label, and a new
    // palette or font repaints the bar, so each is set only when it changes.
    const bool samebar = fbarapplied && colour == fbarcolor;
    // fbarapplied makes the first call count as a change even if the colour field already happens
    // to hold the same value.
    fbarcolor = colour;
    fbarapplied = true;
    const QColor c = colorrefcolor(colour);
    const QColor text = setlabelcolor(c);
    // The time display's sheet is also changed by the position bar's hover:
    // it is compared with what the label has now, not with the last colour.
    const QString sheet = QStringLiteral("QLabel { background-color: %1; color: %2; }").arg(c.name(), text.name());
    if (videotimepanel->styleSheet() != sheet)
        videotimepanel->setStyleSheet(sheet);
    if (samebar)
        return;
    paintcolorref(sbpanel, colour);
    infolabel->SetColor(c);
    QFont lf(QStringLiteral("Tahoma"));
    lf.setPixelSize(11);
    infolabel->SetFont(lf, text);
    videoposition->setbackground(c);
}

// ---------------------------------------------------------------- the picture

void Tvideoframe::setvideobitmap(const QImage& bitmap)
{
    // A null bitmap empties the stored still but leaves the label as it is, because
    // drawvideobitmap returns when it has nothing to draw.
    fpaintbitmap = QImage();
    if (!bitmap.isNull()) {
        fpaintbitmap = bitmap.copy();
        fvideodisplayed = true;
    }
    drawvideobitmap();
}

void Tvideoframe::drawvideobitmap()
{
    if (fstopping || fpaintbitmap.isNull())
        return;
    // Set even when the still is not put on the label, so VideoBitmap() can hand it out.
    fvideodisplayed = true;
    // While the player draws, the still would lie over its picture.
    if (movingpicture())
        return;
    backgroundimage->clear();
    backgroundimage->setPixmap(QPixmap::fromImage(fpaintbitmap));
    backgroundimage->show();
}

// Decides who shows the picture: true for the surface, false for the still on the label. A stopped
// live stream gives false, a paused file with a player true, and limited live at interval 10 false
// even while it plays.
bool Tvideoframe::movingpicture() const
{
    // Limited live shows its key frames as stills while it plays.
    if (fvideorequest == vcrlimitedlive && factivelimitedframe > 0)
        return false;
    // A paused replay or file still draws: its single-frame steps, jumps and
    // redraws go to the surface.
    if (filekind() && VideoStreamPlayer)
        return true;
    return fplaytag > 0;
}

// Puts label and surface in line with movingpicture(). It has to be called after a change to what
// that method reads, as setplaybutton, attachplayer and releasestream do.
void Tvideoframe::placestill()
{
    if (fstopping)
        return;
    if (!movingpicture()) {
        // Only a label with neither picture nor caption is filled from the stored still, so a
        // channel caption is not overwritten.
        if (backgroundimage->pixmap().isNull() && backgroundimage->text().isEmpty())
            drawvideobitmap();
        backgroundimage->show();
        return;
    }
    // The still lies over the surface the player draws into: it goes while
    // the picture moves. The surface keeps it until the player's first picture
    // replaces it, so a panel that had none shows the still at once.
    if (!backgroundimage->pixmap().isNull()) {
        if (!fpaintbitmap.isNull() && videodisplaypanel->picture().isNull())
            videodisplaypanel->setpicture(fpaintbitmap);
        backgroundimage->clear();
    }
    // The channel caption of an empty display stays until the first frame.
    backgroundimage->setVisible(!backgroundimage->text().isEmpty());
}

QImage Tvideoframe::VideoBitmap() const
{
    if (!fvideodisplayed)
        return {};
    // Until the player has shown its first frame, and whenever the panel is not playing, the
    // stored still is the picture. The player is asked only after that.
    if (!Playing() || !VideoStreamPlayer || !VideoStreamPlayer->FirstFramePlayed())
        return fpaintbitmap;
    try {
        return VideoStreamPlayer->CurrentFrame();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.getvideobitmap : "), e);
        return {};
    }
}

// ---------------------------------------------------------------- status and message line

void Tvideoframe::receivestatusproc(const QString& info)
{
    // Handles a status text made of tags. A stopplay tag stops a playing panel, and a cmd tag then
    // shows or clears a message; one text may carry both.
    if (fstopping)
        return;
    try {
        vo::debuglog::value(QStringLiteral("Tvideoframe.receivestatusproc"), info);
        // The panel is playing, so this press stops it. It is forced because the guard could
        // otherwise swallow the stop, and blockedstop makes the bar orange for limited live.
        if (!getxmltag(info, QStringLiteral("stopplay")).isEmpty() && Playing()) {
            forceplay = true;
            if (fvideorequest == vcrlimitedlive)
                blockedstop = true;
            pressplay(nullptr);
        }
        int cmd = 0;
        // A text without a valid command number ends here, after a stopplay in it has been carried
        // out.
        if (!strictuint(getxmltag(info, QStringLiteral("cmd")), cmd))
            return;
        const QString msg = getxmltag(info, QStringLiteral("msg"));
        switch (cmd) {
        case vscclear: deactivatemessagepanel(); break;
        case vscmsg:
        case vscerror:
            if (!msg.isEmpty())
                activatemessagepanel(msg);
            break;
        case vscconnect:
            if (msg.isEmpty())
                break;
            // A file shows connection messages at any time. A live panel shows them only while it
            // plays and its player has not yet started, so they do not appear over a running
            // picture.
            if (filekind() || (livekind() && Playing() && (!VideoStreamPlayer || !VideoStreamPlayer->Started())))
                activatemessagepanel(msg);
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.receivestatusproc : "), e);
    }
}

// Shows a text in one of two places: a box over the picture when SimpleDisplay is set, otherwise
// the running label in the status bar.
void Tvideoframe::activatemessagepanel(const QString& text)
{
    // Marks how far the method got; the letter goes into the log text if an exception occurs.
    QChar step = QLatin1Char('A');
    try {
        if (fmessagewatch)
            fmessagewatch(text);
        if (SimpleDisplay) {
            step = QLatin1Char('B');
            // Leaves 10 pixels at each side, and the box ends 2 pixels above the lower edge. On a
            // 400 by 300 display a text 26 pixels high gets the rectangle 10, 272, 380, 26.
            const int width = videodisplaypanel->width() - 20;
            // Texts come from the server: shown as text inside the label's markup.
            const QString html = QStringLiteral("<P align=\"center\">") + text.toHtmlEscaped() + QStringLiteral("</P>");
            step = QLatin1Char('C');
            simpleinfotxtlabel->setText(html);
            step = QLatin1Char('D');
            const int height = textlinespixelheight(text, simpleinfotxtlabel->font(), std::max(1, width));
            step = QLatin1Char('E');
            simpleinfotxtlabel->setGeometry(10, videodisplaypanel->height() - height - 2, width, height);
            step = QLatin1Char('F');
            simpleinfotxtlabel->show();
            simpleinfotxtlabel->raise();
            return;
        }
        step = QLatin1Char('X');
        // isHidden asks for the label's own setting, while isVisible would also be false when the
        // panel as a whole is not on screen. The position bar gives up its place to the message.
        if (filekind() && infolabel->isHidden()) {
            infolabel->show();
            videoposition->hide();
        }
        infolabel->RLStop();
        infolabel->SetRText(QString());
        const QString shown = QLatin1Char(' ') + text + QLatin1Char(' ');
        // A text that fits stands still, a longer one runs from right to left. The spaces around
        // it are measured too, and the run is started only after the text is set.
        if (textpixelwidth(shown, infolabel->font()) > infolabel->width()) {
            infolabel->SetDirection(rdRightToLeft);
            infolabel->SetStepToView(infolabel->width() < 20 ? 0 : 10);
        } else {
            infolabel->SetDirection(rdStatic);
            infolabel->SetStepToView(0);
        }
        infolabel->SetRText(shown);
        if (infolabel->Direction() == rdRightToLeft)
            infolabel->RLStart(0);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tvideoframe.activatemessagepanel [") + step + QStringLiteral("] : ") + vfmessage(e),
                  &e);
    }
}

// Counterpart of activatemessagepanel: it clears the message and, for replay and file video, gives
// the space back to the position bar.
void Tvideoframe::deactivatemessagepanel()
{
    try {
        if (SimpleDisplay) {
            simpleinfotxtlabel->hide();
            return;
        }
        // The text is tested as well because isVisible is false while the panel itself is not
        // shown, and a message set in that time must be cleared too.
        if (infolabel->isVisible() || !infolabel->RText().isEmpty()) {
            infolabel->RLStop();
            infolabel->SetRText(QString());
            if (filekind()) {
                infolabel->hide();
                videoposition->show();
            }
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.deactivatemessagepanel : "), e);
    }
}

void Tvideoframe::sbpanelDblClick()
{
    if (infolabel->isVisible())
        deactivatemessagepanel();
}

// In simple mode the text comes back with the markup it was set with; otherwise without the spaces
// added at both ends.
QString Tvideoframe::messagetext() const
{
    if (SimpleDisplay)
        return simpleinfotxtlabel->isHidden() ? QString() : simpleinfotxtlabel->text();
    return infolabel->RText().trimmed();
}

// Goes by the state of the controls and not by whether they can be seen, so it also answers
// correctly while the panel is not on screen.
bool Tvideoframe::messagevisible() const
{
    return SimpleDisplay ? !simpleinfotxtlabel->isHidden() : !infolabel->RText().isEmpty();
}

astatusresultrecord Tvideoframe::processvideotrackstatus(const apositionrecord& record)
{
    astatusresultrecord result;
    result.valid = false;
    try {
        // The player's thread: the built-in table, not the operator's profile.
        static const std::vector<zqstatusrecord> table = defaultstatuscodes();
        // The table is built once, under the language's guard for local statics, and is only read
        // afterwards. If the extraction throws, nothing is assigned and the result stays invalid.
        result = extractstatusvalues(record.statusbytes, table, {}, false, false, false);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.processvideotrackstatus : "), e);
    }
    return result;
}

// ---------------------------------------------------------------- resize

void Tvideoframe::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    videodisplaypanelResize();
}

// Starting a running timer begins its second again, so dragging the window edge leads to one
// update after the last change and not to one for each step.
void Tvideoframe::videodisplaypanelResize()
{
    if (!fstopping && delayresizetimer)
        delayresizetimer->start();
}

// The timer repeats, so it is stopped here to act once. restart() also calls this directly, which
// takes care of an update still waiting.
void Tvideoframe::delayresizetimerTimer()
{
    delayresizetimer->stop();
    if (fstopping)
        return;
    try {
        // Redraws the still where one is showing and tells the player the new size of the display
        // in pixels.
        drawvideobitmap();
        if (VideoStreamPlayer)
            VideoStreamPlayer->setcreensize(QPoint(videodisplaypanel->width(), videodisplaypanel->height()));
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.delayresizetimerTimer : "), e);
    }
}
