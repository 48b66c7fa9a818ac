#pragma once
// A read-only grid over the movement tables for one item of the movement
// history: the stationary periods of a trip, or the position reports of a trip
// or parked period. Choosing a position moves the trip marker on the map and
// shows the position in the map's tracking strip; rows with stored video show
// a camera and open the stored-video picker; the toolbar replays or downloads
// the recorder's video around the chosen row, zooms the map or makes a point
// of interest there; the grid's menu limits the snapshot scanner in time.

#include "data/datafiles_assets.h"
#include "data/gen3func.h"
#include "foundation/GISFunc.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QModelIndex;
class QTableView;
class QTimer;
class QToolButton;
class Tsingletripviewframe;
class Tvideopickframe;
class amovementmap;
class asnapshotviewpanel;
class atripgridmodel;
class tassetvideobuttons;
class tflyingcontainer;
namespace vo::db {
class Query;
}

enum zqdblistframetype : std::uint8_t { dblfunknown = 0, dblfstationary = 1, dblfevents = 2, dblfpositions = 3 };

namespace tripgridtext {
// A g-force component: the low 15 bits in hundredths, negative while bit 15 is clear.
QString gforce(std::int64_t raw);
// "100 km/h", or the speed in miles an hour ("62 mph").
QString speed(std::int64_t kmh, ameasureformat unit);
} // namespace tripgridtext

class Ttripdblistframe : public QWidget
{
public:
    explicit Ttripdblistframe(QWidget* owner);
    ~Ttripdblistframe() override;

    zqdblistframetype FrameType() const { return fframetype; }
    void setframetype(zqdblistframetype value);

    // ---- what the owner sets before activatedisplay
    QString ftripfileid;
    amovementobjtypes fmovementtype = motunknown;
    std::int32_t fUID = 0;
    std::uint32_t fassetid = 0;
    adevicetype fdevtype = dtnoncomms;
    zqtripdetailsrecord ftripdetails;
    zqassetdetailsrecord fassetdetails;
    amovementmap* fmap = nullptr;
    Tsingletripviewframe* ftriplistobject = nullptr;
    afloatpoint fdefaultlocation{200, 200};
    std::function<void(const QString& workdata)> fjumptopositionproc;

    ameasureformat speedunit = mfmetric;
    tcoordformat coordformat = cfdegree;
    int statuscolwidth = 80;

    bool activatedisplay();
    void externaljumptoposition(const QString& workdata);
    void reseteditmap();
    std::uint32_t getselecttime() const;

    // The text of a field of record recno (1-based) as the grid shows it.
    QString dbgettext(const QString& field, int recno) const;
    // The picture of a cell: 31 (selected row) or 30 for a row with stored
    // video in the requestref column, else -1.
    int datagridCalcImageIndex(int column, int recno) const;
    // The colour of the row's status in the "Status" column (invalid: none).
    QColor datagridPaintColumnCell(int column, int recno) const;
    void dbqAfterScroll();
    void focustimerTimer();
    void datagridCellClick();
    void datagridCellDblClick(const QModelIndex& index, const QPoint& globalpos);
    void datagridDblClick(const QModelIndex& index);
    void zoomtobtnClick();
    void poicreatebtnClick();
    void avplaybtnClick();
    void avplayposition(const QString& xy);
    // False when the menu does not open.
    bool snapshotscanmenuPopup();
    void SetScanStartTimeClick();
    void SetScanEndTimeClick();
    void ClearScanLimitTimesClick();
    void avselectcontainerClose();

    // The grid's columns by field name (-1 none) and rows.
    int columnof(const QString& field) const;
    int rowcount() const;
    // Moves the selection to the row (0-based) as a click would.
    void selectrow(int row);

    QLabel* datepanel = nullptr;
    tassetvideobuttons* fvideo = nullptr;
    QToolButton* avreplaybtn = nullptr;
    QToolButton* avdownloadbtn = nullptr;
    QToolButton* avplaybtn = nullptr;
    QToolButton* zoomtobtn = nullptr;
    QToolButton* poicreatebtn = nullptr;
    QTableView* datagrid = nullptr;
    QMenu* snapshotscanmenu = nullptr;
    QAction* SetScanStartTime = nullptr;
    QAction* SetScanEndTime = nullptr;
    QAction* ClearScanLimitTimes = nullptr;
    tflyingcontainer* avselectcontainer = nullptr;
    QTimer* focustimer = nullptr;
    vo::db::Query* dbq = nullptr;
    vo::db::Query* lookupq = nullptr;
    // The stored-video picker shown, or none.
    QPointer<Tvideopickframe> fpicker;
    // The delay of the picker at the mouse (200 ms).
    int fpickerdelay = 200;
    // Replaceable for tests: the main window's rectangle (screen).
    std::function<QRect()> fmainrect;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool hasrows() const;
    QString field(const char* name) const;
    std::int64_t number(const char* name) const;
    double real(const char* name) const;
    afloatpoint rowposition() const;
    asnapshotviewpanel* scanner() const;
    void setupvideo();
    void openpicker(std::uint32_t start, std::uint32_t end, QWidget* from, const QPoint* at);
    void report(const char* method, const std::exception& e) const;

    std::atomic<bool> fstopping{false};
    zqdblistframetype fframetype = dblfunknown;
    atripgridmodel* fmodel = nullptr;
};
