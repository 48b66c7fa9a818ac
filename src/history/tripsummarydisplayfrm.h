#pragma once
// One item of an asset's movement history: a trip start, a trip end, a
// stationary period inside a trip or a parked period between trips. The row
// is passive: its owner writes its properties, the row lays itself out,
// formats its texts, tells clicks apart, shows a hover side panel with a
// function menu and two video buttons, and reports every action through its
// callbacks.

#include "data/datafiles_assets.h"
#include "data/gen3func.h"
#include "foundation/GISFunc.h"
#include "foundation/strfunc_dates.h"
#include "foundation/universal_catalogue.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;
class QTimer;
class QToolButton;
class avideochannelpicker;
class tflyingcontainer;
class zqclickcontrolobject;

// The info object of the row's video actions, as the owner's callback receives it.
class tmovementinfoobject : public QObject, public ageneralinfoobj
{
};

// A filled rectangle: the active-trip bar and the connector bars.
class ttripshape : public QWidget
{
public:
    explicit ttripshape(QWidget* parent) : QWidget(parent) {}
    QColor brush() const { return fbrush; }
    void setbrush(const QColor& colour)
    {
        fbrush = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fbrush = Qt::white;
};

class Ttripsummarydisplayframe : public QWidget
{
public:
    using TNotifyEvent = std::function<void(QObject* sender)>;
    using zqassetdisplayclicfunc = std::function<void(QObject* sender, QObject* sendobj)>;

    explicit Ttripsummarydisplayframe(QWidget* owner = nullptr);
    ~Ttripsummarydisplayframe() override;

    // ---- properties
    amovementobjtypes MovementType() const { return fmovementtype; }
    void setmovementtype(amovementobjtypes value);
    void settimedisplay(std::uint32_t packedutc);
    std::int32_t UID() const { return fUID; }
    void setUID(std::int32_t value) { fUID = value; }
    std::uint32_t StartTime() const { return fstarttime; }
    void setStartTime(std::uint32_t value) { fstarttime = value; }
    std::uint32_t EndTime() const { return fendtime; }
    void setEndTime(std::uint32_t value) { fendtime = value; }
    afloatpoint StartPos() const { return fstartpos; }
    void setStartPos(const afloatpoint& value) { fstartpos = value; }
    afloatpoint EndPos() const { return fendpos; }
    void setEndPos(const afloatpoint& value) { fendpos = value; }
    void setlocation(const QString& value);
    void setgpsflag(bool value);
    QString StoppedTimeInfo() const { return fstoppedtimeinfo; }
    void setStoppedTimeInfo(const QString& value) { fstoppedtimeinfo = value; }
    std::uint32_t StopCnt() const { return fstopcnt; }
    void setstoppedcnt(std::uint32_t value);
    std::uint32_t EventCnt() const { return feventcnt; }
    void seteventcnt(std::uint32_t value);
    const zqtripdetailsrecord& Tripdetails() const { return ftripdetails; }
    void setTripdetails(const zqtripdetailsrecord& value) { ftripdetails = value; }
    const zqassetdetailsrecord& AssetDetails() const { return fassetdetails; }
    void setAssetDetails(const zqassetdetailsrecord& value) { fassetdetails = value; }
    bool HideSidePanel() const { return fhidesidepanel; }
    void setsidepanel(bool value);
    bool ActiveTrip() const { return factivetrip; }
    void setactivetrip(bool value);
    // The program's colour value (0x00BBGGRR); clNone selects the default.
    std::uint32_t ActiveTripColor() const { return factivetripcolor; }
    void setactivetripcolor(std::uint32_t value);

    TNotifyEvent onpanelclick;
    TNotifyEvent OnpanelDblClick;
    TNotifyEvent onpanellongclick;
    zqassetdisplayclicfunc onclickprocedure;

    // An HTML label's text as the owner writes it (kept in the label's "html"
    // property; the shown form has its font sizes in points and its image
    // references resolved).
    static void sethtmltext(QLabel* label, const QString& html);

    // ---- handlers
    void functionselbtnClick();
    void avbtnclick(QObject* sender);
    void avselectcontainerClose();
    void avchannelselected(avideochannelpicker* picker);
    void genericclickproc(QObject* sender);
    void FrameMouseEnter();
    void FrameMouseLeave();

    // ---- design and children the owner and tests reach
    static constexpr int designwidth = 480;
    static constexpr int designheight = 54;
    static constexpr std::uint32_t parkedcolour = 0x8B7F7B; // #7B7F8B as 0x00BBGGRR
    static constexpr std::uint32_t defaultactivecolour = 0xFF7D13; // #137DFF

    ttripshape* activeled = nullptr;
    QStackedWidget* leftpage = nullptr;
    QWidget* Leftpagetripsheet = nullptr;
    QWidget* leftpagestopsheet = nullptr;
    QLabel* timelabel = nullptr;
    QLabel* datelabel = nullptr;
    QLabel* stopduration = nullptr;
    QWidget* iconpanel = nullptr;
    QLabel* displayicon = nullptr;
    ttripshape* topbar = nullptr;
    ttripshape* bottombar = nullptr;
    QStackedWidget* rightpage = nullptr;
    QWidget* rpstarttripsheet = nullptr;
    QWidget* rpstopsheet = nullptr;
    QWidget* rpendtripsheet = nullptr;
    QWidget* rpparkedsheet = nullptr;
    QLabel* starttriplocation = nullptr;
    QLabel* stopcount = nullptr;
    QLabel* eventcount = nullptr;
    QLabel* stoppedlocation = nullptr;
    QLabel* endtriplocation = nullptr;
    QLabel* endtripinfo = nullptr;
    QLabel* gpsunlockflag = nullptr;
    QToolButton* tripavplaybtn = nullptr;
    QLabel* parkedinfo = nullptr;
    QWidget* parkediconpanel = nullptr;
    QToolButton* parkedAVPlaybtn = nullptr;
    QWidget* sidepanel = nullptr;
    QToolButton* functionselbtn = nullptr;
    QToolButton* avreplaybtn = nullptr;
    QToolButton* avdownloadbtn = nullptr;
    QWidget* functionselectpanel = nullptr;
    QToolButton* funcbtn1 = nullptr;
    QToolButton* funcbtn2 = nullptr;
    tflyingcontainer* avselectcontainer = nullptr;
    QTimer* delayedmenudisplay = nullptr;
    QTimer* mouseleavetimer = nullptr;
    QTimer* onframechecktimer = nullptr;

    // The icon's position in the status images, -1 before any type.
    int iconindex() const { return ficonindex; }
    // The channel mask kept on the download button.
    std::uint8_t downloadtag() const { return fdownloadtag; }
    tmovementinfoobject* infoobject() const { return finfoobj.get(); }
    avideochannelpicker* picker() const { return fpicker; }
    // The clock of the download confirmation (day-count date-times).
    std::function<TDateTime()> fnow = [] { return Now(); };
    // The test's view of the cursor test of the leave timer.
    std::function<bool()> fmouseinside;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void FrameResize();
    void addclickprocs(QWidget* parent);
    void activetripcolorsetup();
    void setsheetcolours(bool parked);
    void objectclick(QObject* sender);
    void objectdblclick(QObject* sender);
    void objectlongclick(QObject* sender);
    void menutimer();
    void leavetimer();
    void framechecktimer();
    bool mouseinside() const;
    void closecontainer();
    void report(const char* method, const std::exception& e) const;

    bool fstopping = false;
    bool fhovered = false;
    amovementobjtypes fmovementtype = motunknown;
    std::int32_t fUID = 0;
    std::uint32_t fstarttime = 0;
    std::uint32_t fendtime = 0;
    afloatpoint fstartpos;
    afloatpoint fendpos;
    QString fstoppedtimeinfo;
    std::uint32_t fstopcnt = 0;
    std::uint32_t feventcnt = 0;
    zqtripdetailsrecord ftripdetails;
    zqassetdetailsrecord fassetdetails;
    bool fhidesidepanel = false;
    bool factivetrip = false;
    std::uint32_t factivetripcolor;
    int ficonindex = -1;
    // The sheet colours last set: 1 parked, 0 the trip's, -1 none yet. They
    // follow the kind of row only, and a scrolled list sets the kind of every
    // row again.
    int fsheetsparked = -1;
    std::uint8_t fdownloadtag = 0;
    TDateTime fdownloadclicktime = 0;
    std::unique_ptr<tmovementinfoobject> finfoobj;
    zqclickcontrolobject* fclickcontrol = nullptr;
    avideochannelpicker* fpicker = nullptr;
};
