#pragma once
// The video panel: one channel of one asset's recorder as a live stream, a
// limited live stream of single key frames, a replay of recorded video, a
// local video file or a file held on a video server. Live panels share the
// live stream manager's stream of their asset, channel and key-frame interval;
// the other kinds own a stream object. Either way the panel drives the player
// of its display window through the play button.

#include "shell/shellpanels.h"
#include "video/viewing/videofrme_player.h"

#include "foundation/strfunc_dates.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class TRunLabel;
class Tfloatingform;
class Timagesdisplayframe;
class amaptrackpanel;
class avideopositionbar;
class avideosurface;
class tflyingcontainer;
class zqclickcontrolobject;
class zqvideofileframe;
class zqvideostreamobj;
struct zqvideodetailsrecord;

enum zqplaystoppedreason : std::uint8_t { psrplaying = 0, psrsystem = 1, psrbutton = 2, psrtimelimit = 3 };

// The request for the picture of one key frame (limited live): the engine
// calls done on the main thread with the picture as a bitmap file in memory
// (empty when it failed). False when no request was made.
using avideoframeimagerequester =
    std::function<bool(adatavideoimageengine* engine, zqvideofileframe& frame,
                       const avideopanelplayer::aimagesettings& settings, QObject* context,
                       std::function<void(const QByteArray& image)> done)>;
void setvideoframeimagerequester(avideoframeimagerequester requester);

class Tvideoframe : public QWidget, public avideopanel
{
public:
    using aclock = std::function<std::chrono::steady_clock::time_point()>;
    using anotify = std::function<void(Tvideoframe* sender)>;

    static constexpr std::uint32_t barwhite = 0x00FFFFFF;
    static constexpr std::uint32_t barorange = 0x0033CCFF;
    static constexpr std::uint32_t barlikegreen = 0x002BCA56;

    explicit Tvideoframe(QWidget* owner = nullptr);
    ~Tvideoframe() override;

    // ---- ashellpanel / afloatcontent
    QWidget* widget() override { return this; }
    int fheightdiff() const override { return HeightDifference; }
    void setfloatingform(bool value) override;
    void setassetcaption(const QString& caption) override;
    void setrequesttype(std::uint8_t type) override;
    void setstarttime(std::uint32_t value) override;
    void setendtime(std::uint32_t value) override;
    void setchannel(std::uint8_t value) override;
    void setforcedSD(bool value) override;

    // ---- public methods
    void start() override;
    void toggleplay();
    void stop() override;
    void pause() override;
    void reset();
    void restart() override;

    // ---- properties (Assetid, UnitID, UnitMac, UnitConnectAddress, Server,
    // ServerPort, AssetName, Organisation, AssetOrgID, DeviceType, ImageEngine,
    // LiveOwnerType and LiveOwnerID are the avideopanel members)
    nvnetclientrequest VideoRequest() const { return fvideorequest; }
    std::uint8_t Channel() const { return fchannel; }
    bool ForcedSD() const { return fforcedSD; }
    std::uint32_t StartTime() const { return fstarttime; }
    std::uint32_t EndTime() const { return fendtime; }
    std::uint16_t LimitedIframe = 0;
    std::uint16_t ActiveLimitedIframe() const { return factivelimitedframe; }
    void setactivelimitedframe(std::uint16_t value);
    std::uint8_t VideoConnectState() const { return fvideoconnectstate; }
    void setvideoconnectstate(std::uint8_t value);
    std::uint32_t DeviceID = 0;
    std::uint32_t Replayref = 0;
    std::uint32_t DownloadRef = 0;
    std::uint32_t SyncVideoCode = 0;
    QString VideoFile;
    QString VideoFileFolder;
    bool DeletLocalFile = false;
    bool DisplayChannelName = false;
    bool IgnoreClick = false;
    bool IgnoreClickPlay = false;
    bool FloatingForm = false;
    bool LimitedFloat = false;
    bool DblClickFloat = true;
    bool BusyFloating() const { return fbusyfloating; }
    // Set while the panel is moved into a floating window.
    void setbusyfloating(bool value) { fbusyfloating = value; }
    bool DoubleClickExecute() const { return fdoubleclickexecute; }
    zqplaystoppedreason PlayStopReason() const { return fplaystopreason; }
    bool Active() const { return bool(VideoStreamPlayer); }
    bool Playing() const;
    bool Recording() const { return false; }
    bool VideoDisplayed() const { return fvideodisplayed; }
    quintptr HoldHandle() const { return fholdhandle; }
    int HeightDifference = 0;
    QImage VideoBitmap() const;
    void setvideobitmap(const QImage& bitmap);
    void setsbbarcolor(std::uint32_t colour); // Barcolor
    std::uint32_t Barcolor() const { return fbarcolor; }
    const std::vector<QByteArray>& ImagesList() const { return imagehistory; }
    zqvideostreamobj* streamobject() const { return VideoStreamObject; }
    avideopanelplayer* player() const { return VideoStreamPlayer.get(); }
    // The message line's text (running label or simple-display label).
    QString messagetext() const;
    bool messagevisible() const;

    anotify onpanelclick, OnDblClick, OnLongClick, OnClickStopEvent, CloseProc;
    anotify OnPlayBTNClick;
    // The channel picked on the top strip (queued); the owner opens it.
    std::function<void(Tvideoframe* sender, std::uint8_t channel)> OnNewChannelClick;

    // ---- handlers
    void playbtnClick(QObject* sender);
    void playlivebtnClick();
    void FullLiveVideo1Click();
    void N10sec1Click();
    void N60sec1Click();
    void videoclientconnected();
    void OnVideoStarted();
    void OnFileInfoChange();
    void framereceive(zqvideofileframe& frame);
    void resendlastimageframe();
    void imagecompleted(const QByteArray& image);
    void displayimage();
    void limitediframecolortimerTimer();
    void receivestatusproc(const QString& info);
    void activatemessagepanel(const QString& text);
    void deactivatemessagepanel();
    void sbpanelDblClick();
    astatusresultrecord processvideotrackstatus(const apositionrecord& record);
    void videodisplaypanelResize();
    void delayresizetimerTimer();
    void drawvideobitmap();
    void systemmessages(std::uint8_t msgid, const QString& msgdata);
    // Left for the time display, the position bar and the video menu.
    void playticktime();
    void streamticktime();
    void OnEofproc();

    // ---- seams: the clock of the 250 ms play guard, the message box, the
    // asset's video details (default: the data module's), a watcher of the
    // texts the message line shows.
    aclock fclock;
    std::function<void(const QString& text)> fshowinfomessage;
    std::function<zqvideodetailsrecord(std::uint32_t assetid)> fgetassetvideodata;
    std::function<void(const QString& text)> fmessagewatch;

    // ---- controls
    QWidget* topinfopanel = nullptr;
    QWidget* forcedsdpanel = nullptr;
    QLabel* channelnopanel = nullptr;
    QToolButton *mirrorbtn = nullptr, *imagecapturebtn = nullptr, *showonmapbtn = nullptr, *OSDBtn = nullptr;
    QLabel* assetnamepanel = nullptr;
    QToolButton *closebtn = nullptr, *VideoMenuBtn = nullptr, *floatframebtn = nullptr, *playlivebtn = nullptr,
                *replay30secbtn = nullptr;
    QWidget* sbpanel = nullptr;
    QToolButton *playbtn = nullptr, *playspeedbtn = nullptr, *recordbtn = nullptr, *replaydownbtn = nullptr;
    QLabel* videotimepanel = nullptr;
    TRunLabel* infolabel = nullptr;
    avideopositionbar* videoposition = nullptr;
    QWidget* replaypanel = nullptr;
    avideosurface* videodisplaypanel = nullptr;
    QLabel* backgroundimage = nullptr;
    QLabel* simpleinfotxtlabel = nullptr;
    QMenu* playtimemenu = nullptr;
    QAction *FullLiveVideo1 = nullptr, *N10sec1 = nullptr, *N60sec1 = nullptr;
    QTimer *clicktimer = nullptr, *bufferpositiontimer = nullptr, *jumptimer = nullptr, *delayresizetimer = nullptr,
           *delaytimedisplay = nullptr, *limitediframecolortimer = nullptr;
    // The play button's glyph (0 stopped, 1 live playing, 2 replay playing) and tag.
    int playbtnglyph() const { return fplayglyph; }
    int playbtntag() const { return fplaytag; }
    bool SimpleDisplay = false;


    // ==== position bar and replay selection, synchronised panels, clicks and
    // floating, video menu and capture, history images
    // ---- time display and position bar
    void videotimepanelDblClick();
    void videopositionMouseEnter();
    void videopositionMouseMove(int x);
    void videopositionMouseLeave();
    void videopositionMouseUp();
    void bufferpositiontimerTimer();
    void delaytimedisplayTimer();
    void buffermousemoveproc();
    // Jumps to the packed GMT moment.
    void skipvideoposition(std::uint32_t target);
    void playspeedbtnClick();
    // ---- replay selection
    void replaydownbtnClick();
    void replayPlaybtnClick();
    void resetstartby30secbtnClick();
    // The previous or next span, applied a second after the last of a series.
    void resetstarttime(bool next);
    void jumptimerTimer();
    void replaychannelbtnClick();
    void replaytimeselectbtnClick();
    void replayforcedsdbtnClick();
    void replayselectcontainerClose();
    void closereplayselectcontainer(std::uint8_t channel);
    void replaytimedatachange(TDateTime localstart, TDateTime localend);
    // The pending selection "Reset Play" applies (packed GMT).
    std::uint32_t replaystarttime() const { return freplaystarttime; }
    std::uint32_t replayendtime() const { return freplayendtime; }
    std::uint8_t replaychannel() const { return freplaychannel; }
    bool replayforcedSD() const { return freplayforcedSD; }
    // The time under the mouse (packed GMT, 0 = none).
    std::uint32_t skiptodatepacked() const { return skiptodate; }
    int videotimepaneltag() const { return ftimepaneltag; }
    QWidget* Replaytimeinfo = nullptr;
    QToolButton *replaychannelbtn = nullptr, *replaytimeselectbtn = nullptr, *replayforcedsdbtn = nullptr,
                *resetstartby30secbtn = nullptr, *replayPlaybtn = nullptr;
    tflyingcontainer* replayselectcontainer = nullptr;
    tflyingcontainer* mapinfocontainer = nullptr;
    // ---- synchronised panels and bus messages (main thread, data = the message's)
    void videosyncjumptoposition(const QString& data);
    void videosyncplaybtnclick(const QString& data);
    void videosyncframeplay(const QString& data);
    void videosyncClick(const QString& data);
    void videosyncplayspeed(const QString& data);
    void videosyncrequested(const QString& data);
    void videomapclosed(const QString& data);
    void SyncVideosmenuClick();
    void forcedreplayclose(QObject* sender);
    void stopallvideo(QObject* sender);
    // ---- display modes and clicks
    bool Selected() const { return fselected; }
    void setselected(bool value);
    void setsimpledisplay(bool value);
    bool HorizontalDisplay() const { return fhorizontaldisplay; }
    void sethorizontaldisplay(bool value);
    void videopanelClick();
    // globalpos: the cursor in screen coordinates.
    void videodisplaypanelDblClick(const QPoint& globalpos);
    void videodisplaypanelLongClick();
    void videodisplaypanelMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void videodisplaypanelMouseUp();
    void clicktimerTimer();
    void closebtnClick();
    void channelnopanelClick();
    void openadditionalchannelclick(std::uint8_t channel);
    void floatframebtnClick(QObject* sender);
    void replay30secbtnClick(QObject* sender);
    void displayhistoryimages(QObject* sender);
    void showonmapbtnClick();
    void currvehicleinfomenuClick();
    void LiveVideoTracking1Click();
    // The window a panel of that client width floats into (width, height
    // without HeightDifference), and the rule that keeps a window on its screen.
    static QSize floatsize(int clientwidth, double smallfactor = 1.5);
    static QRect keepinworkarea(QRect window, const QRect& workarea);
    QRect newfloatgeometry() const;
    using amousedownevent =
        std::function<void(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;
    amousedownevent OnMouseDownEvent;
    zqclickcontrolobject* fclickcontrol = nullptr;
    amaptrackpanel* linkedmap() const;
    Tfloatingform* historyimageswindow() const;
    // ---- video menu, capture and on-screen data
    void mirrorbtnClick();
    void imagecapturebtnClick();
    void OSDBtnClick();
    void VideoMenuBtnClick();
    void VideoMenuPopup();
    // position: zqtrackinfoposition
    void SetOSDscreenLocation(std::uint8_t position);
    void OSDobjStatusmenuClick();
    void OSDobjLongLatmenuClick();
    void OSDobjGsensormenuClick();
    void saveOSDvalues(std::uint8_t set);
    void servervideodownloadmenuClick();
    void DownloadFiletoLocalComputermenuClick();
    void ConvertVideo1Click();
    void SaveCurrentBufferFile1Click();
    void VideoStreamID1Click();
    void DropConnectionTest1Click();
    QMenu* VideoMenu = nullptr;
    QMenu *OnScreenDisplay1 = nullptr, *Location1 = nullptr, *Items1 = nullptr;
    QAction *OSDobjStatusmenu = nullptr, *OSDobjLongLatmenu = nullptr, *OSDobjGsensormenu = nullptr;
    QAction *servervideodownloadmenu = nullptr, *DownloadFiletoLocalComputermenu = nullptr, *ConvertVideo1 = nullptr,
            *currvehicleinfomenu = nullptr, *LiveVideoTracking1 = nullptr, *SyncVideosmenu = nullptr,
            *SaveCurrentBufferFile1 = nullptr, *VideoStreamID1 = nullptr, *DropConnectionTest1 = nullptr;
    // The ten position entries in menu order.
    std::vector<QAction*> locationentries;
    bool OSDvisibleflag() const { return fOSDvisible; }
    std::uint8_t OSDposition() const { return fOSDdisplayposition; }
    std::uint8_t OSDset() const { return fOSDcurrOSDSet; }
    // A proposed file name made safe: path separators and control characters become "_".
    static QString safefilename(const QString& name);
    // ---- seams: the save dialog (folder, proposed name, filter; empty = cancelled),
    // the current UTC time, the clipboard's image.
    std::function<QString(const QString& proposed, const QString& filter)> fsavedialog;
    std::function<TDateTime()> fgmtnow;
    std::function<void(const QImage& image)> fclipboardimage;

private:
    void buildtimelinecontrols();
    // The time display's text of a tick of play, repainted with the pictures.
    void settimetext(const QString& text);
    // A button's glyph from the data module's list, kept in its "glyph" property.
    static void setbuttonglyph(QToolButton* button, int glyph);
    // The replay channel button's glyph, from the channel images.
    static void setchannelbuttonglyph(QToolButton* button, int glyph);
    // The replay channel button's glyph of a channel.
    int replaychannelglyph(std::uint8_t channel) const;
    void buildclickcontrols();
    void buildmenucontrols();
    TDateTime gmtnow() const;
    void restoretimedisplay();
    bool streamready() const;
    void sendsync(std::uint8_t msgid, const QString& data);
    void updatereplaytimeinfo();
    void growowner(int delta);
    void showpicker(QWidget* picker, QToolButton* button);
    void setspeedglyph();
    void applyosd();
    void bringmaptofront();
    void openfloatingpanel(std::uint8_t request, std::uint32_t start, std::uint32_t end);
    void synccall(void (Tvideoframe::*handler)(const QString&), const QString& data);
    std::uint32_t lastplaypacked() const;
    // Not playing: clears the end of data and presses play for a fresh start.
    void forcefreshplay();

    int fbufferxpos = 0;
    // Hover marks in milliseconds of the panel's clock (0 = none); the time
    // under the mouse packed GMT (0 = none); the time display's tag.
    std::int64_t fbuffermousetimer = 0, fbuffermouseexittimer = 0;
    std::uint32_t skiptodate = 0;
    int ftimepaneltag = 0;
    std::int64_t nowms() const;
    bool fselected = false, fhorizontaldisplay = false;
    bool fignoresecondclick = false;
    bool fdownloadrequestbusy = false;
    struct amousedownrecord
    {
        Qt::MouseButton Button = Qt::NoButton;
        Qt::KeyboardModifiers Shift;
        int X = 0, Y = 0;
    } mousedownrecord;
    QPointer<QObject> fmap;
    std::uint32_t fmappanelid = 0;
    // Held while the bus thread waits for the player to be idle, and while the
    // main thread replaces or frees the player.
    std::mutex fplayerguard;
    QPointer<Tfloatingform> fhistorywindow;
    QPointer<QWidget> fmapinfo;

protected:
    // Double clicks of the time display, presses on the picture and the top strip.
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // ==== end of the position bar .. history images block

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildcontrols();
    void fault(const QString& where, const std::exception& e) const;
    bool livekind() const { return fvideorequest == vcrlivevideo || fvideorequest == vcrlimitedlive; }
    bool filekind() const
    {
        return fvideorequest == vcrvelmorareplay || fvideorequest == vcrlocalfileplay ||
               fvideorequest == vcrremotefileplay;
    }
    void setplaybutton(int glyph, int tag);
    void attachplayer(bool witheof);
    void resetvideoobjects();
    void releasestream();
    std::unique_ptr<zqvideostreamobj> newstreamobject(nvnetclientrequest kind);
    void registerdisplay();
    void computerequestseconds();
    void showtime(std::uint32_t packedgmt);
    void showlocaltime(const QString& text);
    void pressplay(QObject* sender);
    zqvideostatusproc statusproc();
    void externalstart();
    // A call of the handler on the main thread, for events of the engine's threads.
    std::function<void()> onmainthread(void (Tvideoframe::*handler)());
    void triggerdisplayimage();
    std::chrono::steady_clock::time_point now() const;
    // The player draws into the surface: live while the play button shows
    // playing, a replay or file whenever a player is attached, limited live
    // only at full live.
    bool movingpicture() const;
    // Shows the still only while nothing moves under it.
    void placestill();

    bool fstopping = false;
    nvnetclientrequest fvideorequest = vcrunknown;
    std::uint8_t fchannel = 0;
    bool fforcedSD = false;
    std::uint32_t fstarttime = 0, fendtime = 0;
    std::uint16_t factivelimitedframe = 0;
    std::uint8_t fvideoconnectstate = 1;
    bool fbusyfloating = false, fdoubleclickexecute = false;
    zqplaystoppedreason fplaystopreason = psrsystem;
    bool fvideodisplayed = false;
    quintptr fholdhandle = 0;
    std::uint32_t fbarcolor = barwhite;
    bool fbarapplied = false; // the bar has been painted with fbarcolor
    int fplayglyph = 0, fplaytag = 0;

    zqvideostreamobj* VideoStreamObject = nullptr;
    std::unique_ptr<zqvideostreamobj> fownedstream; // replay and file kinds
    std::unique_ptr<avideopanelplayer> VideoStreamPlayer;

    bool fplaybtnlock = false;
    // pause() held the player; restart() lets it go even in the same window.
    bool fheldforrestart = false;
    std::chrono::steady_clock::time_point fplaybtntimelock;
    bool forceplay = false;
    bool fpendingstart = false, ffirststartcompleted = false;
    bool skipsyncnotify = false;
    std::uint32_t restartoffsettime = 0;
    bool blockedstop = false;
    bool factivelimitedframelock = false;
    std::uint32_t frequestseconds = 0;
    std::uint32_t freplaystarttime = 0, freplayendtime = 0;
    std::uint8_t freplaychannel = 0;
    bool freplayforcedSD = false;
    aMSDNDateStructure flastframetime;
    QImage fpaintbitmap;
    std::unique_ptr<zqvideofileframe> flastvideoframe;
    std::uint8_t fOSDdisplayposition = 9; // tiprightbottom
    std::uint8_t fOSDcurrOSDSet = 1;      // {tisstatus}
    bool fOSDvisible = false;
    QString fusername, fuserorg;
    std::uint32_t fuserid = 0;

    std::mutex imagelock;
    QByteArray imageholder;
    bool fimagepending = false; // a display of the latest image is queued
    std::vector<QByteArray> imagehistory;
    bool fregistered = false;
};

// The "Videos" list's panels, the channel picker and the stored-video player,
// registered with the shell and the asset panels.
void registervideoviewing();
