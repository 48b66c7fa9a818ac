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
#include <exception>
#include <functional>

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;
struct avideobuttonsettings;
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
    // The recorder's live channels (bit n-1: channel n); all when the table has no such column.
    std::uint8_t livechannels = 255;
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

// What the asset card and the single-asset view share: the panel's identity
// and stopping flag, the asset's devices from its row, the live position
// display, the video buttons, the modifier keys as the handlers read them and
// the three parts of the panel (grey header, white body, button bar).
class tassetcardcore
{
public:
    std::uint32_t handle() const { return fidentity; }
    tassetposdisplay* display() const { return fdisplay; }

    // The buttons both panels carry.
    QToolButton* zoomtobtn = nullptr;
    QToolButton* followbtn = nullptr;
    QToolButton* pollbtn = nullptr;
    QToolButton* trackbtn = nullptr;
    tassetvideobuttons* videobuttons = nullptr;
    // Ctrl and Shift as the handlers see them (tests set them).
    std::function<bool()> fctrldown;
    std::function<bool()> fshiftdown;

protected:
    explicit tassetcardcore(const char* classname);
    ~tassetcardcore();
    tassetcardcore(const tassetcardcore&) = delete;
    tassetcardcore& operator=(const tassetcardcore&) = delete;

    bool ctrl() const;
    bool shift() const;
    // "class.method : message" to the fault log.
    void fault(const QString& method, const std::exception* e) const;
    // A handler: nothing while stopping; a failure is logged under the method.
    template <class F>
    void guarded(const char* method, F&& work)
    {
        if (fstopping)
            return;
        try {
            work();
        } catch (const std::exception& e) {
            fault(QLatin1String(method), &e);
        }
    }

    // On the panel's column: the header (28 pixels, grey) with the name label,
    // the white body holding the position display and the light grey button
    // bar; the header's and the bar's rows take the panel's own buttons.
    struct tparts {
        QHBoxLayout* header = nullptr;
        QWidget* body = nullptr;
        QHBoxLayout* buttons = nullptr;
    };
    tparts buildparts(QWidget* panel, const char* headername, QLabel* namelabel, const char* bodyname,
                      bool singleview, int bodystretch);
    // Zoom, follow, poll and the movements button (its caption) on the bar.
    void addcardbuttons(QHBoxLayout* bar, const QString& trackcaption);
    // The video buttons after the panel's own buttons on the bar.
    void addvideobuttons(QHBoxLayout* bar, const avideobuttonsettings& settings);

    // Reads the asset's row: its devices and the requester's table prefix.
    aassetrow readasset(std::uint8_t ownertype, std::uint32_t ownerid, std::uint32_t assetid);
    // The video buttons and the live display on the asset.
    void startasset(std::uint32_t assetid, const QString& name, std::uint8_t ownertype, std::uint32_t ownerid,
                    std::uint32_t orgid);
    // Stopping flag on, the display and the buttons stopped, the focus window closed.
    void stop(const void* panel);

    std::atomic<bool> fstopping{false};
    const std::uint32_t fidentity;
    const QString fclassname;
    QString holdtableprefix;
    std::uint32_t holdtrackdevice = 0;
    std::uint32_t holdvideodevice = 0;
    int holddevtype = 0;
    int holdvideodevtype = 0;
    tassetposdisplay* fdisplay = nullptr;
};

class Tmapinfoframe : public QWidget, public amapinfocard, public tassetcardcore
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

    QLabel* assetnamelabel = nullptr;
    QToolButton* menubtn = nullptr;
    QToolButton* directionsbtn = nullptr;
    QMenu* assetpopup = nullptr;
    QAction* tripsdateselect = nullptr;
    QAction* livetracking = nullptr;
    QAction* snapshotscan = nullptr;
    QAction* createpoi = nullptr;

private:
    void buildcontrols();
    void trips(bool today);
    QString assetlist(const QString& tag) const;
    QString managemaplist() const;

    QString fassetname = QStringLiteral("Asset");
    std::uint32_t forgid = 0;
    // The container the creator shows the card in, of whatever kind.
    QPointer<QWidget> fhostcontainer;
};

// Makes the map frame's marker clicks open this card, and gives the trip
// information boxes their replay and download.
void registermapinfoframe();
