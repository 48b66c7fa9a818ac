#pragma once
// The small pop-up card of one asset over a map or a list: a header with the
// asset's name, its live position and a bar of buttons to zoom, follow, poll
// and ask for its trips.

#include "foundation/universal.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>

class QLabel;
class QMenu;
class QAction;
class QToolButton;
class tassetposdisplay;
class tflyingcontainer;

// What the card asks of the tracking map it belongs to (owner none: the map's
// active asset layer).
class amapinfomap
{
public:
    virtual ~amapinfomap() = default;
    virtual void zoomtomultimapasset(QObject* owner, std::uint32_t assetid, bool follow) = 0;
    virtual void setfocusedasset(std::uint32_t assetid) = 0;
};

class Tmapinfoframe : public QWidget
{
public:
    explicit Tmapinfoframe(QWidget* owner = nullptr);
    ~Tmapinfoframe() override;

    // Set by the creator before the load.
    std::uint32_t fassetid = 0;
    aassetownertypes frequestownertype = aotunknown;
    std::uint32_t frequestownerid = 0;
    amapinfomap* factivemap = nullptr;
    QPointer<tflyingcontainer> fcontrolcontainer;

    void loadassetinfo();

    void menubtnClick();
    void assetpopupPopup();
    void tracklabelClick();
    void rackDateSelect1Click();
    void LiveTrackingWindow1Click();
    void CreatePointofInterest1Click();
    void pollbtnClick();
    void zoomtobtnClick();
    void followbtnClick();
    void directionsbtnClick();

    QString assetname() const { return fassetname; }
    std::uint32_t handle() const { return fidentity; }
    tassetposdisplay* display() const { return fdisplay; }

    QLabel* assetnamelabel = nullptr;
    QToolButton* menubtn = nullptr;
    QToolButton* directionsbtn = nullptr;
    QToolButton* zoomtobtn = nullptr;
    QToolButton* followbtn = nullptr;
    QToolButton* pollbtn = nullptr;
    QToolButton* trackbtn = nullptr;
    QMenu* assetpopup = nullptr;
    QAction* tripsdateselect = nullptr;
    QAction* livetracking = nullptr;
    QAction* snapshotscan = nullptr;
    QAction* createpoi = nullptr;

    // The request of the card: Ctrl and Shift as the handlers see them (tests set them).
    std::function<bool()> fctrldown;
    std::function<bool()> fshiftdown;

private:
    void buildcontrols();
    void fault(const QString& method, const std::exception* e) const;
    void trips(bool today);
    QString assetlist(const QString& tag) const;
    QString managemaplist() const;
    bool ctrl() const;
    bool shift() const;

    std::atomic<bool> fstopping{false};
    std::uint32_t fidentity = 0;
    QString fassetname = QStringLiteral("Asset");
    std::uint32_t forgid = 0;
    std::uint32_t holdtrackdevice = 0;
    std::uint32_t holdvideodevice = 0;
    int holddevtype = 0;
    int holdvideodevtype = 0;
    QString holdtableprefix;
    tassetposdisplay* fdisplay = nullptr;
};
