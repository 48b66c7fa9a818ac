#pragma once
// The holder of live views: one live view per asset stacked in a vertically
// scrolling box, all of one height set by a slider. It is filled from the live
// button, by dropping assets from the asset panels, or by attaching a
// floating live view; its bar acts on all views at once.

#include "shell/shellpanels.h"
#include "video/viewing/videoscrollbox.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

class QMenu;
class QSlider;
class QTimer;
class QToolButton;
class Tvideoliveframe;

// What a drag source of the asset panels offers the holder: the selected
// assets as tagged text of elements of three (asset id, owner type, owner id),
// empty when the source is none of theirs, and the clearing of the selection
// after a drop. The asset panels register it; tests register a fake.
struct aliveviewdropsource {
    std::function<QString(QObject* source)> selection;
    std::function<void(QObject* source)> clearselection;
};
void registerliveviewdropsource(aliveviewdropsource source);

class TVideoLiveHoldFrame : public QWidget, public avideoliveholdpanel
{
public:
    static constexpr int minheight = 160;
    static constexpr int maxheight = 300;

    explicit TVideoLiveHoldFrame(QWidget* owner = nullptr);
    ~TVideoLiveHoldFrame() override;

    // ---- ashellpanel / afloatcontent / avideoliveholdpanel
    QWidget* widget() override { return this; }
    QMenu* mainmenu() override { return MainMenu; }
    void OnOwnerClose() override;
    void resetpanels() override;
    void setmousedownevent(std::function<void()> proc) override { fmousedownevent = std::move(proc); }
    void addliveviewpanel(std::uint32_t assetid, std::uint8_t ownertype, std::uint32_t ownerid) override;
    void focusenter() override;
    void focusexit() override;

    void attachliveviewpanel(Tvideoliveframe* view);
    Tvideoliveframe* findlivepanel(std::uint32_t assetid) const;
    void onclosepanel(Tvideoliveframe* view);
    void pausepanels(bool value);
    void clearvideopanels();
    const QList<Tvideoliveframe*>& views() const { return livepanellist; }
    int panelheight() const { return fpanelheight; }

    void noofpanelsbarChange();
    void resizeallpanels();
    void expandlimitsbtnClick();
    void assetinfoexpandbtnClick();
    void mapdisplaybtnClick();
    void playallclick(bool start);
    void streamallclick(bool start);
    void CloseAllmenuClick();
    void rotateassetbtnClick();
    void scrolltimerTimer();
    void resizetimerTimer();
    void floatframebtnClick();
    bool rotating() const;
    // The drop of a drag source (after the drag has ended).
    void executeDrop(QObject* source);

    // ---- seams: the modifier keys; the window that counts as active for the
    // Ctrl+wheel scroll (the application's by default); what a new view is
    // given before it loads (tests set the views' seams there).
    std::function<bool()> fctrldown;
    std::function<QWidget*()> factivewindow;
    std::function<void(Tvideoliveframe* view)> fonnewview;
    std::function<void()> fmousedownevent; // OnMouseDownEvent

    tvideoscrollbox* panelholdbox = nullptr;
    QWidget* Panel1 = nullptr;
    QToolButton *mainmenubtn = nullptr, *assetinfoexpandbtn = nullptr, *mapdisplaybtn = nullptr,
                *expandlimitsbtn = nullptr, *rotateassetbtn = nullptr;
    QSlider* noofpanelsbar = nullptr;
    QMenu* MainMenu = nullptr;
    QTimer *scrolltimer = nullptr, *resizetimer = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class tholderkeys;
    bool appevent(QObject* watched, QEvent* event);
    void fault(const QString& method, const std::exception* e) const;
    template <class F>
    void guarded(const char* method, F&& work);
    bool ctrl() const;
    void firstheight();
    void setslider(int height);
    void place(Tvideoliveframe* view);
    void relayout();
    bool holderactive() const;
    bool dockclosing() const;

    bool fstopping = false;
    bool fcreatecomplete = false;
    int fsbposition = -1;
    int fpanelheight = -1;
    bool fignoreresize = false;
    bool ffirstpanelloaded = false;
    int fheightchangefactor = 15;
    QList<Tvideoliveframe*> livepanellist;
    // The application's keys and wheel, seen before any control takes them.
    QObject* fappfilter = nullptr;
};
