#pragma once
// The information strip at the foot of the main window: for the asset the
// operator last worked with anywhere in the program, its details, devices and
// communication numbers, its latest position and status, g-forces and meters,
// with buttons that act on it (trips, poll, zoom, follow, directions, video).
// Which asset it shows is chosen by its focus registry from the focus-window
// messages of the bus; its own position cache holds just that asset. The
// sections stand side by side in a row that scrolls and can be rearranged by
// holding a section and dropping it elsewhere.

#include "assets/infopanelsfrme_focus.h"
#include "foundation/strfunc_dates.h"
#include "shell/shellpanels.h"

#include <QPoint>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QLabel;
class QTableWidget;
class QTimer;
class QToolButton;
class TGSensorDisplay;
class amaptrackpanel;
class tassetvideobuttons;
using aassetlistmap = amaptrackpanel;
class zqassetpositioncacheobject;
class zqcommfunctionobject;
struct auipositionrecord;
enum asystemnotifymsgid : std::uint8_t;

// The main window's entry points the strip's buttons use. Without one set, the
// strip goes to the running main window's launchers and its own function object.
class ainfostriphost
{
public:
    virtual ~ainfostriphost() = default;
    // Packed UTC start and end; wholeday for a whole local day.
    virtual void executemapmovementrequest(const QString& caption, const QString& assetlist, std::uint32_t start,
                                           std::uint32_t end, bool wholeday) = 0;
    virtual void addtomanagemap(const QString& assetlist, std::uint32_t orgid, bool single, bool route) = 0;
    virtual bool executepollrequest(QWidget* owner, const QString& description, const QString& assetlist) = 0;
};

// A transparent control over a section's labels and images (below its grids):
// a press anywhere on the section reaches the strip.
class THotspot : public QWidget
{
public:
    static constexpr int DEFAULT_WIDTH = 25;
    static constexpr int DEFAULT_HEIGHT = 25;
    explicit THotspot(QWidget* owner);
    // The hot spot laid over a section, if any. THotspot has no meta-object of
    // its own, so a typed child search would match any widget.
    static THotspot* of(QWidget* section);
    std::function<void(THotspot*, QMouseEvent*)> OnMouseDown, OnMouseMove, OnMouseUp;
    std::function<void(THotspot*)> OnMouseEnter, OnMouseLeave;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// The LED column of the vertical g-force: eight LEDs, state 0 off, 1 to 3 lit.
class tledcolumn : public QWidget
{
public:
    explicit tledcolumn(QWidget* owner);
    int state(int row) const { return fstates[std::size_t(row)]; }
    void setstate(int row, int state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<int, 8> fstates{};
};

class Tinfopanelframe : public QWidget, public ashellpanel, public ainfostrippanel
{
public:
    explicit Tinfopanelframe(QWidget* owner = nullptr);
    ~Tinfopanelframe() override;

    QWidget* widget() override { return this; }
    void initialise() override { initaliseform(); }
    void OnShow() override;

    void initaliseform();
    bool FrameIsVisible() const { return fframevisible; }
    void setframevisible(bool value) override;
    // The live map the zoom and follow buttons drive (none: they do nothing).
    amapref LinkedMap() const { return factivemap; }
    void setLinkedMap(amaptrackpanel* map) { factivemap = map; }

    void triggernewactivedisplay();
    void cleardisplay();
    void populateassetdetails();

    // Buttons.
    void trackbtnClick();
    void pollbtnClick();
    void zoomtobtnClick();
    void followbtnClick();
    void directionsbtnClick();

    // The bus procedure (any thread): ids 9 to 13 go to the registry on the main thread.
    void systemmessages(asystemnotifymsgid msgid, const QString& data);

    // Position sections.
    void triggerrefresh();
    void TimeExpiredTimerTimer();
    void populatepositioninfo(const auipositionrecord& record);
    void timeupdatechange();
    void populatedescposition(const QString& reply);
    void despostimerTimer();
    void setledstate(int level, int state);
    void cleargsensorz();
    // The age label, indicator and bar for a packed UTC fix time (0: none).
    void showage(std::uint32_t posdate);
    // The bar width for an age, rounded half to even.
    static int agebarwidth(double value);
    // The odometer and hour-meter texts of 7 characters for a device type.
    static QString odometertext(std::uint32_t odo, int devicetype, bool imperial);
    static QString hourmetertext(std::uint32_t seconds, int devicetype);

    // Scrolling and rearranging.
    void resizescrollarea() override;
    void leftscrollClick();
    void rightscrollClick();
    void setscrollstatus(QWidget* button);
    void panelmousedown(QWidget* section);
    void panelmousemove(QWidget* section);
    void panelmouseup(QWidget* section);
    void panelmouseleave(QWidget* section);
    void mousedowntimerTimer();
    void resizetimerTimer();
    // The sections in the row, in the order they stand.
    QList<QWidget*> sectionorder() const;

    // Replaceable for tests.
    ainfostriphost* fhost = nullptr;
    std::function<TDateTime()> fgmtnow;          // UTC now (GMTNow when unset)
    std::function<QPoint()> fcursorpos;          // screen cursor (QCursor::pos when unset)
    // Asks for the place of a point; the answer goes to populatedescposition.
    std::function<void(std::uint32_t assetid, const auipositionrecord& record)> frequestdescription;

    std::unique_ptr<ainfofocusregistry> fregistry;
    std::unique_ptr<zqassetpositioncacheobject> positioncache;
    std::unique_ptr<zqcommfunctionobject> ownfunctions;

    bool stopping = false;
    bool fframevisible = false;
    int displaytag = 0; // 1 while the display is known to be empty
    std::uint8_t fcoordformat = 0;
    std::uint8_t fmeasureformat = 0;
    int ftimebarwidth = 56;
    std::uint32_t lastposdate = 0;
    QString holddescription; // under fdesclock
    std::mutex fdesclock;
    bool fgsensordown = false; // the vertical force points down

    QString holdtableprefix;
    QString holdfieldsprofile;
    std::uint32_t holdassetid = 0;
    std::uint32_t holdorgid = 0;
    QString holdassetname;
    std::uint32_t holdtrackdevice = 0;
    std::uint32_t holdvideodevice = 0;
    std::uint8_t holddevicetype = 0;
    std::uint8_t holdvideodevicetype = 0;
    QString holddevversion;
    QString holdvideodevversion;
    int fieldrowbuilds = 0; // times the field rows were built

    // Layout.
    QWidget* bottompanel = nullptr;
    QWidget* leftscroll = nullptr;
    QWidget* rightscroll = nullptr;
    QWidget* displaypanel = nullptr;
    QWidget* scrollpanel = nullptr;
    QWidget* fillpanel = nullptr;
    QWidget* Functionpanel = nullptr;
    QWidget* carrier = nullptr;
    QWidget* assetpanel = nullptr;
    QWidget* devicepanel = nullptr;
    QWidget* locationpanel = nullptr;
    QWidget* statuspanel = nullptr;
    QWidget* gsensorpanel = nullptr;
    QWidget* ODOpanel = nullptr;
    QWidget* outputpanel = nullptr;
    QLabel* assetcaption = nullptr;
    QTableWidget* infogrid = nullptr;
    QLabel *typelabel = nullptr, *devicetypelabel = nullptr, *versionlabel = nullptr, *deviceverlabel = nullptr;
    QLabel* VideoLockLevel = nullptr;
    QTableWidget* devicenoslist = nullptr;
    // Location.
    QLabel *locationtimelabel = nullptr, *locationdurationlabel = nullptr, *gpsunlockimage = nullptr,
           *gpsunlocklabel = nullptr;
    QWidget *timeindicator = nullptr, *timebar = nullptr;
    QLabel *activestatus = nullptr, *locationstatuslabel = nullptr, *locationspeedlabel = nullptr;
    QLabel *longitudelabel = nullptr, *latitudelabel = nullptr, *locationlonglabel = nullptr,
           *locationlatlabel = nullptr;
    QLabel *headingdisplay = nullptr, *locationdescriptionlabel = nullptr;
    // Status.
    QTableWidget* statuslist = nullptr;
    QLabel *sosimage = nullptr, *batteryfaultimage = nullptr, *videofaultimage = nullptr, *hddfaultimage = nullptr,
           *sdfaultimage = nullptr;
    // G-sensor.
    TGSensorDisplay* Gsensordisplay = nullptr;
    tledcolumn* gsensorzdisplay = nullptr;
    QLabel *gsensorxlabel = nullptr, *gsensorylabel = nullptr, *gsensorzlabel = nullptr;
    QLabel *brakelabel = nullptr, *acceleratelabel = nullptr, *rightlabel = nullptr, *leftlabel = nullptr;
    // Odometer.
    std::array<QLabel*, 7> odo{};
    std::array<QLabel*, 7> hour{};
    QLabel *odounit = nullptr, *hrslabel = nullptr;
    // Buttons.
    QToolButton *trackbtn = nullptr, *pollbtn = nullptr, *zoomtobtn = nullptr, *followbtn = nullptr,
                *directionsbtn = nullptr, *avlivebtn = nullptr, *avreplaybtn = nullptr, *avdownloadbtn = nullptr,
                *avplaybtn = nullptr;
    tassetvideobuttons* videobuttons = nullptr;
    bool leftenabled = false, rightenabled = false;

    // Timers.
    QTimer *resizetimer = nullptr, *mousedowntimer = nullptr, *despostimer = nullptr, *TimeExpiredTimer = nullptr;

    // Carrying a section.
    QWidget* mousedownpanel = nullptr;
    QWidget* movepanel = nullptr;
    bool moving = false;
    QPoint oldmovepos, originalpoint;
    int lockleft = 0, lockright = 0;
    TDateTime leftlocktime = 0, rightlocktime = 0;
    // Time between two automatic scrolls at an edge, in milliseconds.
    std::uint64_t fedgescrollms = 50;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Showing and hiding the strip's panel show and empty the display.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildcontrols();
    // The cache needs the asset table manager, which the main window makes at
    // log-on, after the strip: it is made with the first asset shown.
    void makepositioncache();
    QWidget* makesection(const char* name, const QString& caption, int width, QLabel** captionlabel = nullptr);
    void loadpanel(QWidget* section, int& left);
    void fitgridcolumns(QTableWidget* grid);
    void buildfieldrows();
    void populatedevicenumbers();
    void hidepositioncontrols();
    void forgetshown();
    void setsectionvisibility();
    void realignrow();
    void dropcarried();
    bool assetshown() const;
    QPoint cursorpos() const;
    TDateTime localnow() const;
    TDateTime gmtnow() const;
    aassetlistmap* stripmap() const;
    ainfostriphost* host();
    void fault(const QString& method, const std::exception* e, const QString& message = QString()) const;

    std::unique_ptr<ainfostriphost> fdefaulthost;
};

void registerinfopanelframe();
