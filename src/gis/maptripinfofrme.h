#pragma once
// The information box a map frame opens for a click on a trip's route line or
// on the trip position marker: the asset's state at that point of the trip
// (status, day and time, status list and place, speed and five status flags).
// For a route line it finds the recorded trip point nearest to the click.

#include "data/datafiles_assets.h"
#include "data/gen3func.h"
#include "foundation/GISFunc.h"
#include "foundation/universal_catalogue.h"
#include "gis/positionstatusview.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QToolButton;
class atripvideobuttons;

class Tmaptripinfoframe : public QWidget
{
public:
    explicit Tmaptripinfoframe(QWidget* owner);
    ~Tmaptripinfoframe() override;

    // Loads what the click names; true when the box has something to show.
    bool loadtripinfo();
    // Fills the display from posrecord.
    void populatepositioninfo();
    void displaythetime();
    void cleardata();

    // ---- set by the map frame before loadtripinfo
    QPointer<QWidget> factivemap;
    amapclickfuncs finfoboxtype = mcfunknown;
    std::uint32_t fassetid = 0;
    // The trip layer id: the movement package's table prefix.
    QString ftripfilename;
    // Route line: the trip's UID; marker: its reference.
    std::int32_t fclickrefno = 0;
    // Marker kind: 1 trip start, 2 trip end, 3 and 4 stationary.
    std::uint8_t fclicktype = 0;
    // (200, 200): none.
    afloatpoint fclicklocation{200, 200};
    // Folder of the trip layer's shapefile.
    QString fgisfolder;
    // The map's click tolerance in metres.
    double fpixelmeters = 0;
    auipositionrecord posrecord;
    QPointer<QWidget> fcontrolcontainer;
    // Describes a position in words (longitude, latitude); none: the place stays empty.
    std::function<QString(double longitude, double latitude)> fdescribe;

    // ---- own state
    std::atomic<bool> fstopping{false};
    zqassetdetailsrecord fassetdetails;
    std::uint32_t fclicktime = 0;        // packed time of the trip point found
    std::uint32_t flasttimereceived = 0; // packed time shown
    bool fshorttimeformat = true;
    tcoordformat fcoordformat = cfdegree;
    ameasureformat fmeasureformat = mfmetric;

    // ---- controls: the gray title bar, the position's status (icon, status,
    // time, date, description, speed and flags) and the button bar
    QWidget* titlebar = nullptr;
    apositionstatusview view;
    QToolButton* avreplaybtn = nullptr;
    QToolButton* avdownloadbtn = nullptr;
    QToolButton* avplaybtn = nullptr;
    QToolButton* zoomtobtn = nullptr;
    // The replay and download behind avreplaybtn and avdownloadbtn (none
    // registered: the two buttons do nothing).
    atripvideobuttons* videobuttons() const { return fvideobuttons.get(); }

private:
    // Hands the shown position and the box's container to the video buttons.
    void updatevideobuttons();
    // The route line: the trip point nearest to the click, then its position.
    bool loadtrippoint();
    void fault(const QString& handler, const std::exception& e) const;

    std::unique_ptr<atripvideobuttons> fvideobuttons;
};
