#pragma once
// The report request panel: which reports, for which assets, over which time
// span and with which options. It builds the request text, sends it as
// "REPORTREQUEST", records it as an outstanding request and waits for the
// service's acknowledgement; the report itself arrives later as a package.

#include "data/aliveguard.h"
#include "reports/reportfunc.h"
#include "shell/shellpanels.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTableView;
class QTimeEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TClientCommsEngine;
class Tbusywindow;
class Tsmallspinner;
class agenerictablemanager;
class zqClientRequestObject;
namespace vo::db {
class Database;
class Query;
}

// A data grid's rows of a query, its columns by field name.
class treportdatasetmodel : public QAbstractTableModel
{
public:
    treportdatasetmodel(vo::db::Query* query, QStringList fields, QStringList titles, QObject* parent);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    void reload();
    // The column shows no text but the image that image gives for its value.
    void setimagecolumn(int column, std::function<QIcon(int value)> image);

private:
    vo::db::Query* fquery;
    QStringList ffields, ftitles;
    int fimagecolumn = -1;
    std::function<QIcon(int value)> fimage;
};

class Treportselectframe : public QWidget, public areportselectpanel
{
public:
    explicit Treportselectframe(QWidget* owner, TClientCommsEngine* engine = nullptr);
    ~Treportselectframe() override;

    QWidget* widget() override { return this; }
    void clearassetstable() override;
    void addreportobject(std::uint8_t kind, std::uint32_t id, const QString& description) override;
    void refreshassetlist() override;

    bool BuildReportTXTString(QString& text);
    // The panel's values as the request text reads them.
    treportrequestinput requestinput() const;
    void requestbtnClick();
    void cancelbtnClick();
    void deletassetmenuClick();
    void populatefrommapClick();
    void selectallstatus(bool check);
    void quickselect(const std::set<int>& codes);
    void showonlytoggle(int which); // 1 selected, 2 unselected, 0 neither
    void unselectallreports();
    void setreportchecked(int number, bool checked);
    // The assets (from a drag source's selection) dropped onto the grid.
    void dropassets(const QString& selection);

    void processrequestmessage(const QString& reply);
    void requesttimeoutproc(zqClientRequestObject* sender);
    void requestcommscancel(zqClientRequestObject* sender);
    void requestscompleted(zqClientRequestObject* sender);

    // ---- state
    std::atomic<bool> fstopping{false};
    int fixedwidth = 0;
    QString tableprefix;
    QString assetlisttable, userlisttable;
    zqClientRequestObject* requestcomms = nullptr;
    // The channel's procedures reach the panel only through this guard: they run
    // on the channel's threads, and when the program closes down the channel is
    // left to the engine and outlives the panel.
    std::shared_ptr<aliveguard> falive = std::make_shared<aliveguard>();
    std::uint32_t responsetimeout = 60000;
    int busytimeout = 90000;
    Tbusywindow* fbusywindow = nullptr;
    // The clock of the time span (local); now by default.
    std::function<QDateTime()> fclock;
    // Popups (kind, text); showmsgwindow beside the panel by default.
    std::function<void(int kind, const QString& text)> fmessage;
    // The request record: add, cancel, popup; the notification control by default.
    struct arequestrecord
    {
        std::function<bool(const QString&, const QString&, const QString&, std::uint64_t)> add;
        std::function<void(std::uint64_t)> cancel;
        std::function<void()> popup;
    } frecord;
    // Sends a message in place of the request channel (tests).
    std::function<bool(const QString&)> fsendhook;
    // Developer mode and user level as the options hold them when created.
    bool fdeveloper = false;
    int fuserlevel = 3;

    // ---- controls
    QListWidget* pagelist = nullptr;
    QStackedWidget* pages = nullptr;
    QTreeWidget* reportlist = nullptr;
    QTableView* assetgrid = nullptr;
    QRadioButton* lastbtn = nullptr;
    QRadioButton* daybtn = nullptr;
    QRadioButton* rangebtn = nullptr;
    QSpinBox* lastval = nullptr;
    QComboBox* lastunits = nullptr;
    QDateEdit* daypicker = nullptr;
    QDateEdit* startdate = nullptr;
    QDateEdit* enddate = nullptr;
    QTimeEdit* starttime = nullptr;
    QTimeEdit* endtime = nullptr;
    QList<QRadioButton*> dpfbtns, gpfbtns; // in request order
    QGroupBox* reportitems = nullptr;
    std::array<QCheckBox*, 4> repitems{};
    QCheckBox* returndevdb = nullptr;
    QCheckBox* usedevengine = nullptr;
    QListWidget* statuslist = nullptr;
    QToolButton* showselected = nullptr;
    QToolButton* showunselected = nullptr;
    QCheckBox* stopparked = nullptr;
    QCheckBox* stopstopped = nullptr;
    QCheckBox* stoppoiaoi = nullptr;
    QGroupBox* distancegroup = nullptr;
    QSpinBox* distancevalue = nullptr;
    QComboBox* distanceunit = nullptr;
    QGroupBox* paoigroup = nullptr;
    QCheckBox* areaselect = nullptr;
    QCheckBox* poiselect = nullptr;
    QCheckBox* aoiselect = nullptr;
    std::array<QDoubleSpinBox*, 4> areaedges{}; // left, top, right, bottom
    QSpinBox* poivalue = nullptr;
    QComboBox* poiunit = nullptr;
    QComboBox* emailrepeat = nullptr;
    QComboBox* emailday = nullptr;
    QTimeEdit* emailtime = nullptr;
    Tsmallspinner* mainspinner = nullptr;
    QPushButton* requestbtn = nullptr;
    QPushButton* cancelbtn = nullptr;

    vo::db::Query* assetq = nullptr;
    vo::db::Query* userq = nullptr;
    vo::db::Query* lookupq = nullptr;
    vo::db::Query* cmdq = nullptr;
    treportdatasetmodel* assetmodel = nullptr;
    // The panel's image list; image 0 marks the requested objects.
    QList<QIcon> fimages;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildpages();
    void updatetimecontrols();
    void updatebadge(QTreeWidgetItem* section);
    void applystatusfilter();
    void message(int kind, const QString& text);
    void endbusy(bool ok);
    void report(const char* handler, const std::exception& e);

    TClientCommsEngine* fengine = nullptr;
    std::unique_ptr<vo::db::Database> reportsession;
    std::unique_ptr<agenerictablemanager> tablemanager;
    int fshowonly = 0;
};

void registerreportselectframe();
