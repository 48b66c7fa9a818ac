#pragma once
// The live view of one asset: its identity and live state on the left, a
// horizontal row of video panels (one per recorder channel, in channel order)
// on the right, with an optional small map in the first slot. Channels open
// one by one or all at once; the row can rotate through the channels when they
// do not all fit. The view lives docked in a holder or alone in a floating
// window, and moves between the two.

#include "shell/shellpanels.h"
#include "video/viewing/videofrme.h"
#include "video/viewing/videoscrollbox.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class Tmapframe;
class tassetposdisplay;
class tassetvideobuttons;
struct auipositionrecord;
struct zqassetdetailsrecord;

class Tvideoliveframe : public QWidget, public avideolivepanel
{
public:
    using aclock = std::chrono::steady_clock;

    explicit Tvideoliveframe(QWidget* owner = nullptr);
    ~Tvideoliveframe() override;

    // ---- ashellpanel / afloatcontent / avideolivepanel
    QWidget* widget() override { return this; }
    void OnShow() override;
    void Onclose() override;
    void stop() override { stopallvideos(); }
    void setfloating(bool value) override;
    void loadassetinfo() override;
    void stopallvideos() override;
    void setmousedownevent(std::function<void()> proc) override { fmousedownevent = std::move(proc); }

    // ---- properties (AssetID, OwnerType, OwnerID and AutoStart are the avideolivepanel members)
    bool Floating() const { return ffloating; }
    bool Paused() const { return fpaused; }
    void setpaused(bool value);
    int VideoFrameGap() const { return fvideoframegap; }
    Tmapframe* AssetMap() const { return wrkmapframe; }
    std::function<void(Tvideoliveframe* view)> OnCloseEvent;
    std::function<void()> fmousedownevent; // OnMouseDownEvent
    QString assetcaption() const { return fassetname; }
    std::uint8_t livechannels() const { return flivechannels; }
    // The recorder as the asset's row gives it (loadassetinfo reads the row).
    void setrecorder(std::uint32_t videodevice, std::uint8_t videodevtype, std::uint8_t livechannels);

    // ---- the row
    // The row's items in order: a video panel, or none for the map slot.
    int itemcount() const { return int(fitems.size()); }
    Tvideoframe* video(int index) const;
    QList<Tvideoframe*> videos() const;
    bool mapshown() const { return wrkmapframe != nullptr; }
    // The id of the view's asset layer on its map.
    std::uint32_t maplayerid() const { return identity; }
    int itemwidth() const;
    QWidget* item(int index) const;
    // More items than fit in the row.
    bool rowscrolls() const;
    bool scrolling() const;
    int scrolllock() const;

    Tvideoframe* addvideo(int position);
    void livevideo(const QString& request);
    void replayvideo(const QString& request);
    void downloadvideos(std::uint8_t mask);
    void removevideo(Tvideoframe* panel);
    void clearvideolist(int from);
    void playallbtnClick();
    void playlivevideobtnClick();
    void triggerallthevideos(bool start);
    void streamallthevideos(bool start);
    void videoplaybtnchange(Tvideoframe* panel);
    void rotatecamerabtnClick();
    void scrolltimerTimer();
    void scrolllockmenuclick(int lock);
    void restorevideoslots();
    void resizetimerTimer();
    void menuopenclosebtnClick();
    void assetinfoexpandbtnClick();
    bool assetinfoshown() const;
    void FloatLivePanelClick();
    void closebtnClick();
    void captionpanelMouseDown();
    void imagedblclick(Tvideoframe* panel);
    void executedblclick(Tvideoframe* panel);
    void LiveVideoMenuPopup();
    void SaveDefaultSizemenuClick();
    void pollbtnClick();
    void trackbtnClick(bool today);
    // The colour test: every double click on the button group paints the
    // panels' bars with the next entry of the colour table.
    void Panel6DblClick();

    // ---- the information block and the map (videolivefrme_info.cpp)
    tassetposdisplay* positiondisplay() const { return maincaptionpanel; }
    void mapdisplaybtnClick();
    void removemap();
    void zoomtobtnClick();
    void OpenStreetview1Click();
    void loadmapmenu();
    void getassetownerinfo(std::uint8_t& ownertype, std::uint32_t& ownerid) const;

    // ---- seams: what a panel does on the row's commands (the panel's own by
    // default), the modifier keys, the clock of the 200 and 300 ms windows,
    // the message of the device checks.
    std::function<void(Tvideoframe*)> fstartpanel, ftoggleplay;
    std::function<bool(const Tvideoframe*)> fplaying;
    std::function<zqplaystoppedreason(const Tvideoframe*)> fstopreason;
    std::function<bool()> fctrldown, fshiftdown;
    std::function<aclock::time_point()> fclock;
    std::function<void(const QString&)> fmessage;
    // The panels' video details (the asset table manager's by default).
    std::function<zqvideodetailsrecord(std::uint32_t assetid)> fgetassetvideodata;

    // ---- controls
    QWidget* captionpanel = nullptr;
    QToolButton *closebtn = nullptr, *menubtn = nullptr, *assetinfoexpandbtn = nullptr;
    QLabel* assetname = nullptr;
    QWidget* assetinfopanel = nullptr;
    QLabel* assetnamepanel = nullptr;
    tassetposdisplay* maincaptionpanel = nullptr;
    QWidget *buttonpanel = nullptr, *basepanel = nullptr;
    QToolButton *directionsbtn = nullptr, *zoomtobtn = nullptr, *followbtn = nullptr, *pollbtn = nullptr,
                *trackbtn = nullptr;
    tassetvideobuttons* avbtnpanel = nullptr;
    QToolButton *floatframebtn = nullptr, *mapdisplaybtn = nullptr, *menuopenclosebtn = nullptr,
                *mapmenubtn = nullptr, *scrolllockbtn = nullptr, *rotatecamerabtn = nullptr,
                *playlivevideobtn = nullptr, *playallbtn = nullptr;
    QWidget* Panel6 = nullptr;
    QLabel* colorlabel = nullptr;
    tvideoscrollbox* videolist = nullptr;
    QWidget* gappanel = nullptr;
    QMenu *LiveVideoMenu = nullptr, *MapMenu = nullptr, *scrolllockmenu = nullptr, *playtimemenu = nullptr;
    QAction *FloatLivePanel = nullptr, *SaveDefaultSizemenu = nullptr;
    QTimer *resizetimer = nullptr, *scrolltimer = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct aitem
    {
        QWidget* item = nullptr;
        Tvideoframe* video = nullptr; // none: the map slot
    };
    void buildcontrols();
    void buildmenus();
    void fault(const QString& method, const std::exception* e) const;
    template <class F>
    void guarded(const char* method, F&& work)
    {
        if (stopping)
            return;
        try {
            work();
        } catch (const std::exception& e) {
            fault(QLatin1String(method), &e);
        }
    }
    bool ctrl() const;
    bool shift() const;
    aclock::time_point now() const;
    // Runs it on the main thread after the current event, unless the view is gone or stopping.
    void later(std::function<void()> work);
    void insertitem(int position, QWidget* control);
    void relayout();
    void sizeitems();
    void setscrolling(bool on);
    bool panelplaying(const Tvideoframe* v) const;
    zqplaystoppedreason stopreason(const Tvideoframe* v) const;
    void toggle(Tvideoframe* v);
    // The first index the channels may take (after the map).
    int firstslot() const { return wrkmapframe ? 1 : 0; }
    // Slots 1..6 of the row's panels by channel.
    void slotsbychannel(Tvideoframe* (&bychannel)[7]) const;
    void positionchanged(const auipositionrecord& r);
    void startmap();
    void setbtnimage(QToolButton* b, int index, bool transparent = true);

    bool stopping = false;
    bool fpaused = false;
    bool ffloating = false;
    std::uint32_t identity = 0;
    QString fassetname = QStringLiteral("Asset");
    std::uint32_t forgid = 0;
    std::uint8_t flivechannels = 255;
    QString holdtableprefix;
    std::uint32_t holdvideodevice = 0;
    std::uint8_t holdvideodevtype = 0;
    int fvideoframegap = 0;
    std::uint8_t fplayingchannels = 0;
    int ftestcolor = 1;
    aclock::time_point fdelaymousedown;
    QPointer<Tvideoframe> fcancelmouseobj;
    bool fmonitoring = false;
    QList<aitem> fitems;
    Tmapframe* wrkmapframe = nullptr;
    QPointer<Tmapframe> fmenumap; // the map frame MapMenu's items act on
};

// Registers the live view, the live view holder and the single-asset grid.
void registerliveviews();
