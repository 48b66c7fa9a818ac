#pragma once
// The tracking info strip of a map frame: the asset's name, its status with an
// icon, the time and date of its last position, where it is in words, its speed
// and five status flags. It shows only the records of the asset it was set to.

#include "gis/positionstatusview.h"
#include "gis/trackinfostrip.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QMenu;
class QToolButton;

class Ttrackinfoframe : public QWidget, public atrackinfostrip
{
public:
    static constexpr int designwidth = 300;
    static constexpr int designheight = 104;

    explicit Ttrackinfoframe(QWidget* owner = nullptr);
    ~Ttrackinfoframe() override;

    QWidget* widget() override { return this; }
    zqtrackinfotype TrackInfoType() const override { return ftrackinfotype; }
    void setinfotype(zqtrackinfotype value) override;
    std::uint32_t AssetID() const override { return fassetid; }
    void setassetid(std::uint32_t value) override;
    QString AssetCaption() const { return fassetcaption; }
    void setassetcaption(const QString& value) override;
    void populatepositioninfo(const auipositionrecord& record) override;
    void setcloseproc(std::function<void()> proc) override { fcloseproc = std::move(proc); }

    void closebtnClick();
    void timelabelClick();
    void menubtnClick();
    void displaythetime();
    void cleardata();

    // The data module's describer's answer ("refid", "postime", "posdesc"): shown
    // when it is for the asset and fix on screen. Main thread.
    void populatedescposition(const QString& answer);

    bool fstopping = false;
    zqtrackinfotype ftrackinfotype = titunknown;
    std::uint32_t fassetid = 0;
    QString fassetcaption;
    std::function<void()> fcloseproc;
    std::uint32_t flasttimereceived = 0;
    bool fshorttimeformat = true;
    std::uint8_t fcoordformat = 0;
    std::uint8_t fmeasureformat = 0;
    // The status list shown with the place that is being described.
    QString fholdlist;

    QWidget* toppanel = nullptr;
    QLabel* assetname = nullptr;
    QToolButton* menubtn = nullptr;
    QToolButton* closebtn = nullptr;
    QLabel *activestatus = nullptr, *statuslabel = nullptr, *timelabel = nullptr, *datelabel = nullptr,
           *descriptionlabel = nullptr;
    QWidget* sbpanel = nullptr;
    QLabel *speedlabel = nullptr, *sdflag = nullptr, *hddflag = nullptr, *videoflag = nullptr, *batteryflag = nullptr,
           *gpsunlockflag = nullptr;
    QMenu* functionmenu = nullptr;

private:
    void fault(const QString& method, const std::exception& e) const;
    // Asks the data module's describer for the place of a record without one.
    void requestdescription(const auipositionrecord& r);
    // The status controls as the map's shared position view.
    apositionstatusview statusview() const;
};

void registertrackinginfoframe();
