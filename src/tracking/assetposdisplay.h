#pragma once
// The live position display that the asset card on the map and the single-asset
// view share: status icon, text and age, the description line with time,
// statuses and place, and the status bar with the connection lights, speed and
// warning flags. It keeps its own position cache of the one asset shown.

#include "foundation/strfunc_dates.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QColor;
class QLabel;
class QTimer;
class zqassetpositioncacheobject;
struct auipositionrecord;
struct afloatpoint;

enum class tposdisplaykind { pdkmapinfo, pdksingleview, pdkliveview };

// An 00BBGGRR colour number as a colour.
QColor colorrefcolor(std::uint32_t value);
// Fills the widget with the colour and keeps the number in its "colorref" property.
void paintcolorref(QWidget* w, std::uint32_t colorref);
// Restarts the one-shot timer on its own thread; callable from any thread.
void restarttimerlater(QTimer* timer);
// A speed in km/h as shown: "24 km/h", or in miles (rounded half to even) "31 mph".
QString speedtext(double kmh, bool imperial);

// A request for the place in words of the shown fix; the answer arrives later,
// on any thread, as tagged text with "refid", "postime" and "posdesc".
struct tposdescquery {
    std::uint32_t assetid = 0;
    std::uint32_t reftime = 0;
    double longitude = 0;
    double latitude = 0;
    QString previous;
    int measureformat = 0;
    int coordformat = 0;
    QString mapids;
    QString mapprofiles;
    std::uint32_t orgid = 0;
};

class tassetposdisplay : public QWidget
{
public:
    using adescrequest = std::function<void(const tposdescquery& query, std::function<void(const QString&)> answer)>;

    explicit tassetposdisplay(tposdisplaykind kind, QWidget* parent = nullptr);
    ~tassetposdisplay() override;

    // The asset load of the hosting panel.
    void loadasset(std::uint32_t assetid, std::uint32_t videodevice, std::uint32_t orgid);
    void setstopping() { fstopping = true; }

    void populatepositioninfo(const auipositionrecord& r);
    void drawtimeexpired();
    void clearpanel();
    void triggerrefresh();
    void activeassetposition(const auipositionrecord& r);
    void populatedescposition(const QString& reply);
    void TimeExpiredTimerTimer();
    void despostimerTimer();

    // UTC now (the system's by default); tests inject their own.
    void setclock(std::function<TDateTime()> utcnow) { fclock = std::move(utcnow); }
    // The place search (the data module's description search by default).
    void setdescrequest(adescrequest request) { fdescrequest = std::move(request); }
    // Called after a valid record was painted (the single-asset view moves its marker).
    std::function<void(const auipositionrecord&)> fonposition;
    // Called when a record without a valid fix of the asset cleared the display.
    std::function<void()> fonnoposition;
    void setmeasureformat(int value) { fmeasureformat = value; }

    zqassetpositioncacheobject* positioncache() const { return fpositioncache.get(); }
    std::uint32_t assetid() const { return fassetid; }
    std::uint32_t lastposdate() const { return flastposdate; }
    QString description() const { return holddescription; }
    bool haslastposition() const { return flastposdate != 0; }
    double lastlongitude() const { return flastlongitude; }
    double lastlatitude() const { return flastlatitude; }
    // Width of the age bar at 96 dpi.
    static constexpr int timebardesignwidth = 56;

    QLabel* activestatus = nullptr;
    QLabel* statuslabel = nullptr;
    QLabel* durationlabel = nullptr;
    QWidget* timeindicator = nullptr;
    QWidget* timebar = nullptr;
    QLabel* descriptionlabel = nullptr;
    QWidget* sbpanel = nullptr;
    QLabel* trackconnectled = nullptr;
    QLabel* videoconnectled = nullptr;
    QLabel* speedlabel = nullptr;
    QLabel* sdflag = nullptr;
    QLabel* hddflag = nullptr;
    QLabel* videoflag = nullptr;
    QLabel* batteryflag = nullptr;
    QLabel* gpsunlockflag = nullptr;
    QTimer* TimeExpiredTimer = nullptr;
    QTimer* despostimer = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildcontrols();
    // Places the shown warning flags from the right edge of the status bar.
    void placeflags();
    void fault(const QString& method, const std::exception* e) const;
    TDateTime utcnow() const;
    void setlight(QLabel* led, std::uint32_t state, const QString& what);

    tposdisplaykind fkind;
    std::unique_ptr<zqassetpositioncacheobject> fpositioncache;
    std::atomic<bool> fstopping{false};
    std::function<TDateTime()> fclock;
    adescrequest fdescrequest;
    std::uint32_t fassetid = 0;
    std::uint32_t forgid = 0;
    std::uint32_t holdvideodevice = 0;
    std::uint32_t flastposdate = 0;
    std::uint32_t flastposrecchange = 0;
    double flastlongitude = 0;
    double flastlatitude = 0;
    QString holdpredescription;
    QString holddescription;
    QString holdlocation;
    std::mutex fdesclock;
    QString fnewplace;
    int fcoordformat = 0;
    int fmeasureformat = 0;
    // Guards the notices that may arrive from the cache's threads after destruction.
    std::shared_ptr<std::atomic<bool>> falive = std::make_shared<std::atomic<bool>>(true);
};
