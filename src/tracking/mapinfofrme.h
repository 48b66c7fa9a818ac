#pragma once
// The small pop-up card of one asset over a map or a list: a header with the
// asset's name, its live position and a bar of buttons to zoom, follow, poll
// and ask for its trips.

#include "foundation/universal.h"
#include "gis/mapinfocard.h"
#include "shell/shellpanels.h"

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
class tassetvideobuttons;

// The columns of an asset's row that the asset cards read.
struct aassetrow {
    bool found = false;
    QString description; // trailing blanks removed
    std::uint32_t orgid = 0;
    std::uint32_t device = 0;
    std::uint32_t videodevice = 0;
    int devtype = 0;
    int videodevtype = 0;
};
// The asset's row in the requester's asset table; tableprefix gets the
// requester's table prefix. Not found without the table or the row.
aassetrow readassetrow(std::uint8_t ownertype, std::uint32_t ownerid, std::uint32_t assetid, QString& tableprefix);
// The movements of the asset: today (local midnight to the end of the day, with
// the period dialog) or the last 24 hours, captioned by the header text.
void assetmovementrequest(const QString& headertext, std::uint32_t assetid, bool today);

// Tells the information strip that the panel's focus window (its handle) is gone.
void closefocuswindow(const void* panel, std::uint32_t handle);
// Zooms the map's active asset layer to the asset; with follow the map follows it.
void zoomtoasset(amaptrackpanel* map, std::uint32_t assetid, bool follow);

class Tmapinfoframe : public QWidget, public amapinfocard
{
public:
    explicit Tmapinfoframe(QWidget* owner = nullptr);
    ~Tmapinfoframe() override;

    // Set by the creator before the load.
    std::uint32_t fassetid = 0;
    aassetownertypes frequestownertype = aotunknown;
    std::uint32_t frequestownerid = 0;
    // The tracking map the card belongs to: zoom and follow act only on one.
    amapref factivemap;
    // The flying container that hosts the card, none when it sits on a page.
    QPointer<tflyingcontainer> fcontrolcontainer;

    // The map frame's card interface.
    QWidget* widget() override { return this; }
    void setassetid(std::uint32_t assetid) override { fassetid = assetid; }
    void setrequestowner(std::uint8_t ownertype, std::uint32_t ownerid) override;
    // The map panel the frame sits in, or a widget inside it.
    void setactivemap(QWidget* map) override;
    void setcontrolcontainer(QWidget* container) override;
    void loadassetinfo() override;

    void menubtnClick();
    void assetpopupPopup();
    void tracklabelClick();
    void rackDateSelect1Click();
    void LiveTrackingWindow1Click();
    void SnapshotScan1Click();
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
    tassetvideobuttons* videobuttons = nullptr;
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
    // The container the creator shows the card in, of whatever kind.
    QPointer<QWidget> fhostcontainer;
};

// Makes the map frame's marker clicks open this card.
void registermapinfoframe();
