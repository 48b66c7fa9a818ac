#pragma once
// The frame that turns one dock panel of the main window into a tabbed
// container of content panels with two dock sites side by side: it counts the
// tabs of each site, keeps one tab active and tells its content so, hides or
// closes its own dock panel when the last tab goes, clamps its dock zone to a
// size range and saves that size, and can split into two sites.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QTimer;
class adockpanel;
class ashellpanel;
namespace vo::docking {
class adocksite;
}

enum adockframetypes : std::uint8_t {
    dftunknown = 0,
    dftmapmovement = 1,
    dftassetlist = 2,
    dftassetmanage = 3,
    dftvideolist = 4,
    dftsnapshotview = 5
};

enum zqemptyaction : std::uint8_t { eanothing = 0, eaclose = 1, eahide = 2 };

// What a content frame of a tab offers the docking frame; the content panels
// implement it. contentkind tells which frame type the content belongs to, so
// content of another kind is skipped.
class adockframecontent
{
public:
    virtual ~adockframecontent() = default;
    virtual adockframetypes contentkind() const = 0;
    // Asset list and asset management.
    virtual void focusedprocedure() {}
    // Movements and snapshot scans.
    virtual void focuseprocedure() {}
};

class Tdockingframe : public QWidget
{
public:
    explicit Tdockingframe(QWidget* owner = nullptr);
    ~Tdockingframe() override;

    void DockNewPanel(adockpanel* dpanel);
    void DocPanelClose(QObject* sender, bool& freeaction);
    void closeadockpanel(QObject* sender);
    void closeadocksite(vo::docking::adocksite* site);
    void changepanelwidth(int newsize);
    void SetActiveDockPanel(adockpanel* value);
    void SetFocusedPanel(adockpanel* value);
    void triggeractivepanel();
    adockpanel* Getactivepanel() const;
    int getdockedcount() const;
    bool togglewindowsplit();

    // Properties.
    adockframetypes DockFrameType() const { return fdockframetype; }
    void setDockFrameType(adockframetypes v) { fdockframetype = v; }
    zqemptyaction CloseAction() const { return fcloseaction; }
    void setCloseAction(zqemptyaction v) { fcloseaction = v; }
    // The linked map, none once its widget is destroyed.
    ashellpanel* Map() const;
    void setMap(ashellpanel* map);
    QString ResizeParamName() const { return fresizeparamname; }
    void setResizeParamName(const QString& v) { fresizeparamname = v; }
    int MaxWidth() const { return fmaxwidth; }
    void setMaxWidth(int v) { fmaxwidth = v; }
    int MinWidth() const { return fminwidth; }
    void setMinWidth(int v) { fminwidth = v; }
    int MaxHeight() const { return fmaxheight; }
    void setMaxHeight(int v) { fmaxheight = v; }
    int MinHeight() const { return fminheight; }
    void setMinHeight(int v) { fminheight = v; }
    int DockedCount() const { return getdockedcount(); }
    adockpanel* ActivePanel() const { return Getactivepanel(); }
    vo::docking::adocksite* ActiveDockSite() const { return factivedocksite; }

    // The bus receiver (snmidmapclosed); runs on the bus thread.
    void systemmessages(int msgid, const QString& data);

    // Components.
    vo::docking::adocksite* docksiteA = nullptr;
    vo::docking::adocksite* docksiteB = nullptr;
    QWidget* docksplitter = nullptr;
    QTimer* closetimer = nullptr;
    QTimer* resizetimer = nullptr;
    int tabcount(const vo::docking::adocksite* site) const;
    int dockawidth = 0, dockbwidth = 0;
    bool delayedfocusa = false, delayedfocusb = false;

    // The dock panel that holds this frame, and the site it is docked in.
    adockpanel* ownpanel() const;
    // Saves a named size parameter (default: the options object).
    std::function<void(const QString& name, const QString& value)> fsaveparameter;
    void setresizedelay(int ms);

    void frameresizeevent();
    void docksplitterMoved();
    void docksiteAChange();
    void docksiteBChange();
    void closetimerTimer();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutsites();
    bool& delayedfocus(const vo::docking::adocksite* site);
    void sitechanged(bool& delayed, const char* logtext);
    void log(const char* where, const std::exception& e) const;

    bool fstopping = false;
    adockframetypes fdockframetype = dftunknown;
    zqemptyaction fcloseaction = eanothing;
    ashellpanel* fmap = nullptr;
    QPointer<QWidget> fmapwidget;
    QString fresizeparamname;
    QPointer<adockpanel> factivedockpanel;
    vo::docking::adocksite* factivedocksite = nullptr;
    vo::docking::adocksite* fright = nullptr; // the right-aligned site while split
    int fmaxwidth = -1, fminwidth = -1, fmaxheight = -1, fminheight = -1;
    int fcountA = 0, fcountB = 0;
    int fdragx = -1;
};
