#pragma once
// The video buttons of the panels that show one asset (the map's asset card,
// the single-asset view and the information strip): live video, server replay,
// download and the stored-video list. Live, replay and download first pop up a
// channel picker beside the button; the chosen channels go to the main
// window's video entry points. The video panels themselves come with the video
// library, which registers them here; tests register fakes.

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>

class QToolButton;
class atripvideobuttons;
class avideopanel;
class tflyingcontainer;

enum avselectorientation : std::uint8_t { avoverticle = 0, avohorizontal = 1 };
enum avselecttype : std::uint8_t { avstmultipleclick = 0, avstsingleclick = 1, avstavselect = 2 };

// The channel picker (TvideoAVselectframe): one button "AV1", "AV2", ... per
// channel in a column or a row.
class avideochannelpicker
{
public:
    virtual ~avideochannelpicker() = default;
    // The picker's widget; freeing it frees the picker.
    virtual QWidget* widget() = 0;
    virtual void BuildSelector() = 0;
    // Preselects the channels of the mask (bit n-1: channel n).
    virtual void setselectbtns(std::uint8_t mask) = 0;

    int fnochannels = 4;
    avselectorientation forientation = avoverticle;
    QWidget* fclickowner = nullptr;
    avselecttype fselecttype = avstsingleclick;
    std::function<void(avideochannelpicker* picker)> fchannelclickfunc;
    // The clicked channel (1-based) and the toggled mask.
    int fselectedbutton = 0;
    std::uint8_t fselectedbtns = 0;
};

// The live video grid of one asset's channels (Tvideodisplayframe).
class aassetlivevideogrid
{
public:
    virtual ~aassetlivevideogrid() = default;
    virtual QWidget* widget() = 0;
    virtual void setassetid(std::uint32_t assetid) = 0;
    virtual void closevideos() = 0;
    virtual void restartvideos() = 0;
    // Height of the grid's top bar.
    virtual int topbarheight() const { return 0; }
};

// The stored videos of one asset and day (Tstoredvideoviewframe).
class aassetstoredvideos
{
public:
    virtual ~aassetstoredvideos() = default;
    virtual QWidget* widget() = 0;
    virtual void setassetid(std::uint32_t assetid) = 0;
    // Asks for the stored videos of the day of the packed date-time.
    virtual void setactivedate(std::uint32_t packeddate) = 0;
};

// What the video library registers at program start (an empty maker: none).
struct aassetvideoparts {
    std::function<avideochannelpicker*(QWidget* owner)> picker;
    std::function<aassetlivevideogrid*(QWidget* owner)> livegrid;
    std::function<aassetstoredvideos*(QWidget* owner)> storedvideos;
};
void registerassetvideoparts(aassetvideoparts parts);
const aassetvideoparts& assetvideoparts();

// A flat tool button of the asset panels' button bars.
QToolButton* makeflatbutton(QWidget* parent, const char* name, const QString& text, const QString& hint);

// How one panel uses the group.
struct avideobuttonsettings {
    // Ctrl (+Shift) on the live button opens a live view window (hold panel).
    bool liveshortcuts = false;
    // Six channels for an R7410 recorder, else four.
    bool sixchannelsR7410 = true;
    // Picker in a row left of the button, else in a column above it (below
    // it when selectorbelow).
    avselectorientation orientation = avoverticle;
    bool selectorbelow = false;
    // The panel is itself hosted in a flying container that the picker hands the focus over from.
    bool hostcontainer = false;
    // Live video floats while Ctrl is held (else docked in the Videos panel).
    bool floatbyctrl = false;
    bool copyrequester = true;
    bool storedbutton = true;
    bool delayedfocus = false;
};

// A replay or download period (0, 0: the main window proposes its own). The
// replay reads packed GMT date-times, the download dialog packed local ones.
struct avideoperiod {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

// The period that starts `before` seconds ahead of a recorded moment (packed
// GMT date-time) and lasts `length` seconds, in GMT; none for no moment.
avideoperiod videoperiodaround(std::uint32_t gmtmoment, int before, int length);
// The period from `before` seconds ahead of a GMT start to `after` seconds past
// a GMT end, in GMT; none when both are 0.
avideoperiod videoperiodbetween(std::uint32_t gmtstart, std::uint32_t gmtend, int before, int after);
// The same period in packed local date-times (as the download dialog takes it).
avideoperiod localvideoperiod(const avideoperiod& gmt);

class tassetvideobuttons : public QWidget
{
public:
    using clock = std::chrono::steady_clock;

    tassetvideobuttons(const avideobuttonsettings& settings, const QString& ownerclass, QWidget* owner);
    ~tassetvideobuttons() override;

    // The shown asset, from the panel's asset load.
    void setasset(std::uint32_t assetid, const QString& assetname, std::uint8_t ownertype, std::uint32_t ownerid,
                  std::uint32_t orgid, std::uint32_t videodevice, std::uint8_t videodevtype);
    void setassetname(const QString& name) { fassetname = name; }
    // The periods the replay (GMT) and the download (local) propose (none: the
    // main window's own).
    void setvideoperiods(avideoperiod replay, avideoperiod download)
    {
        freplayperiod = replay;
        fdownloadperiod = download;
    }
    // The flying container the panel itself is shown in (none: placed on a page).
    void sethostcontainer(tflyingcontainer* container);
    void setstopping() { fstopping = true; }

    void avbtnclick(QToolButton* sender);
    void avselectcontainerClose();
    void avchannelselected(avideochannelpicker* picker);
    void livevideo(int channel);
    void replayvideo(int channel);
    void downloadvideos(std::uint8_t mask);
    void avplaybtnClick();
    void closecontainer(bool close);

    // The remembered mask of the download picker.
    std::uint8_t downloadtag() const { return fdownloadtag; }
    avideochannelpicker* picker() const { return fpicker; }
    tflyingcontainer* selectcontainer() const { return avselectcontainer; }

    QToolButton *avlivebtn = nullptr, *avreplaybtn = nullptr, *avdownloadbtn = nullptr, *avplaybtn = nullptr;

    // Replaceable for tests: the steady clock of the 200 ms confirmation, the
    // keys, the screen cursor when a picker closed, and the handler of
    // a device message (the data module's information message when unset).
    std::function<clock::time_point()> fclock;
    std::function<bool()> fctrldown, fshiftdown;
    std::function<QPoint()> fcursorpos;
    std::function<void(const QString&)> fmessage;
    // Acts only while it returns true (the strip: while an asset is shown).
    std::function<bool()> fguard;
    std::chrono::milliseconds fconfirmwindow{200};
    // A host with its own row of channels opens live channels itself (the
    // main window's video panels otherwise), and may take the Ctrl+live press.
    std::function<void(int channel)> fonlive;
    std::function<void()> fonctrllive;

    // The two video device checks with their messages; true when the asset can stream.
    bool devicechecks();

private:
    bool guarded() const;
    bool ctrl() const;
    bool shift() const;
    clock::time_point now() const;
    void later(std::function<void()> work);
    void startvideo(avideopanel* v, std::uint8_t requesttype, bool withrequester);
    void fault(const QString& method, const std::exception* e) const;

    avideobuttonsettings fsettings;
    QString fownerclass;
    bool fstopping = false;
    std::uint32_t fassetid = 0;
    QString fassetname;
    std::uint8_t frequestownertype = 0;
    std::uint32_t frequestownerid = 0;
    std::uint32_t forgid = 0;
    std::uint32_t holdvideodevice = 0;
    std::uint8_t holdvideodevtype = 0;
    std::uint8_t fdownloadtag = 0;
    avideoperiod freplayperiod, fdownloadperiod;
    clock::time_point fdownloadclicktime;
    tflyingcontainer* avselectcontainer = nullptr;
    avideochannelpicker* fpicker = nullptr;
    QPointer<tflyingcontainer> fhostcontainer;
};

// The trip information box's replay and download: a group with only those two
// buttons, asking from 30 s before the shown moment for 300 s (replay) and
// 120 s (download). Registered with the map library for its trip boxes.
atripvideobuttons* maketripvideobuttons(QWidget* owner);
