#pragma once
// The asset list panel: one requestor's assets (a user, an organisation or a
// visual profile, optionally one asset group of it) as a vertical list of asset
// tiles with their live connection, position and status. It asks the asset
// table manager for the requestor's tables, pages through its main query with
// a list controller that keeps only the visible tiles, keeps its position cache
// in step with the visible rows and repaints them as positions arrive.

#include "foundation/universal.h"
#include "shell/shellpanels.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QMimeData;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollBar;
class QTimer;
class QToolButton;
class TIntList;
class Tassetdisplayframe;
class Tassetsingleviewframe;
class Tsmallspinner;
class tassetlistcommands;
struct aassetmenuinputs;
struct aassettarget;
struct afloatrect;
class zqClientRequestObject;
class zqassetpositioncacheobject;
class zqlistcontrolobj;
class zqlistitem;
enum asystemnotifymsgid : std::uint8_t;
namespace vo::db {
class Query;
}

// The live tracking map the list drives (groups, live group, zoom, follow).
using aassetlistmap = amaptrackpanel;

// A small window over the main window that shows one panel next to a tile.
class tassetinfocontainer : public QWidget
{
    Q_OBJECT
public:
    explicit tassetinfocontainer(QWidget* parent);
    void setcontrol(QWidget* control);
    QWidget* control() const { return fcontrol; }
    // Shows the container with its top left at the point (global coordinates).
    void showat(const QPoint& globalpos);
    void closecontainer();
    std::function<void()> fonshow;
    std::function<void()> fonclose;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<QWidget> fcontrol;
};

class Tassetlistframe : public QWidget, public aassetlistpanel
{
    Q_OBJECT
public:
    explicit Tassetlistframe(QWidget* owner = nullptr);
    ~Tassetlistframe() override;

    // The shell's panel.
    QWidget* widget() override { return this; }
    void loadassetmanagerecords(std::uint8_t recordtype, std::uint32_t recordid, std::uint32_t orgid,
                                std::uint32_t groupid, int usertype, const QString& mapids, bool forcerenew,
                                const QString& assetstoselect) override;
    void focusedprocedure() override;
    void triggerfocusedmessage() override;
    void linkactions() override;
    // Focus: the panel takes the keyboard focus, then triggerfocusedmessage;
    // the focus timer's and the delayed focus timer's work.
    void setasfocused();
    // Drops of site administration nodes (tile list, function bar, group
    // name): the dropped requestor opens after the drop has returned.
    bool assetlistDragOver(const QMimeData* data, bool drop);
    void executeDrop(QObject* source);
    void installdrops();
    void focustimerTimer();
    void delayedfocustimerTimer();
    void getselectedassets(QObject* sender, QString& text) override;
    void tablesloaded(QObject* sender);
    void openmaintables(bool flag = false);
    void mainspinnerClick(QObject* sender = nullptr);
    void processrequestmessage(const QString& reply);
    void requesttimeoutproc(zqClientRequestObject* sender);
    void requestcommscancel(zqClientRequestObject* sender);
    void requestscompleted(zqClientRequestObject* sender);
    void systemmessages(asystemnotifymsgid msgid, const QString& data);

    // Rows: the list controller's callbacks.
    bool assetlistResizeValidate();
    void buildlistObject(zqlistitem* item);
    void OnDestoryListItem(QWidget* control);
    bool onbeforepaint();
    void OnPaintObject(zqlistitem* item);
    void OnAfterPaint();
    void FocusedAssetChange();
    void resetfocusedpanel();
    // Live refresh and the cache window.
    void assetlistResize();
    void triggerrefresh();
    void activeassetposition();
    void refreshpositioncache();
    void timerefreshTimer();
    void cacheupdatetimerTimer();
    void setcurrentassetpanel(zqlistitem* item);
    // Tile events.
    void assetlistClick(Tassetdisplayframe* tile);
    void checkboxClick(Tassetdisplayframe* tile);
    void assetlistitemclick(Tassetdisplayframe* tile, QWidget* control);
    void assetlistDBLClick(Tassetdisplayframe* tile);
    void assetlistLongClick(Tassetdisplayframe* tile);
    void assetinfocontainerShow();
    void assetinfocontainerClose();
    void closecontainer();
    void resizetimerTimer();
    // The selection texts of the tiles (filled by the selection builders).
    void getselectedassetIDs(QObject* sender, QString& text);
    void getselectedassetsNos(QObject* sender, QString& text);
    // devicekind 0 tracking, 1 video; type receives the device type of the text.
    void getselecteddeviceassets(int devicekind, adevicetype& type, QString& text);
    void ClearSelectedAssetList1Click(QObject* sender);

    // The asset menu: built for the tile's asset (none: the focused tile's, or
    // the base state when there is none) each time it opens.
    void fillassetmenu(QMenu* menu, Tassetdisplayframe* tile);
    void assetmenubtnClick();
    // The target of a tile as it stands now.
    aassettarget targetof(Tassetdisplayframe* tile) const;
    aassetmenuinputs menuinputs() const;
    // The commands of the menu's items.
    std::unique_ptr<tassetlistcommands> fcommands;
    // Function bar.
    void followcheckbtnClick();
    void zoomcheckbtnClick();
    void mapfiltercheckbtnClick();
    void zoommaptoallextentsbtnClick();
    QToolButton* zoommaptoallextentsbtn = nullptr;

    // Where the info panel of a tile goes: 5 pixels right of the tile and 3 above
    // its top, pulled back inside the client area (all global coordinates).
    static QPoint infopanelposition(const QRect& tile, const QSize& panel, const QRect& clientarea);
    // The panel identity, decimal in the focus-window messages.
    std::uint32_t identity() const { return fidentity; }

    // --- the single-asset view, shown in place of the tiles and their scroll
    // bar until its back button hands the list back or it floats away.
    void showsingleassetview(std::uint32_t assetid);
    void closesingleassetview(Tassetsingleviewframe* view);
    void floatsingleassetview(Tassetsingleviewframe* view);
    QPointer<Tassetsingleviewframe> fsingleview;

    // --- asset groups (assetlistfrme_groups.cpp)
    QLineEdit* groupeditname = nullptr;
    QPushButton* groupeditsavebtn = nullptr;
    QPushButton* groupeditcancelbtn = nullptr;
    QMenu* Groupmenu = nullptr;
    void buildgroupcontrols();
    void assetgroupdisplaypanelClick();
    void grouplistClick(std::uint32_t groupid, bool ctrl);
    void groupmenubtnClick();
    // False when the menu may not open for the requestor.
    bool GroupmenuPopup();
    void NewGroup1Click();
    void ModifyGroup1Click();
    void RemoveGroupClick();
    void groupeditsavebtnClick();
    void groupeditcancelbtnClick();
    void showerrormsg(const QString& text);
    // The edit bar is shown (whether or not the panel is on screen).
    bool groupeditshown() const;
    // Replaceable for tests: the Yes/No question and the message popups (kind 1..4).
    std::function<bool(const QString& question)> fgroupconfirm;
    std::function<void(QWidget* owner, int kind, const QString& text)> fgroupmessage;

    // Requestor binding (kind, id, organisation and group are the shell's fields).
    QString holdmapids;
    std::uint8_t holdusertype = 0;
    bool holdusermanager = false;
    QString holdtableprefix;
    QString holdtablename;
    bool firstdataloaded = false;
    bool datarequestbusy = false;
    // Read by the cache's worker and the request object's thread too.
    std::atomic<bool> stopping{false};
    double rtime = 0;
    bool adminallowed = false;
    std::uint8_t fcoordformat = 0;
    std::uint8_t fmeasureformat = 0;
    QString holdfieldsprofile;
    QString holdfixedfields;
    QString holdfixedinfo;
    double focustime = 0;
    // A focus-window message is owed to the information strip.
    bool focusmsgpending = false;

    // The visible window the cache was last brought in step with.
    int currtoprecno = -1;
    int currvisablepanels = -1;
    zqlistitem* currentassetpanel = nullptr;

    // Owned.
    std::unique_ptr<TIntList> selectedassetslist;
    std::unique_ptr<TIntList> editselectlist;
    zqlistcontrolobj* flistcontrol = nullptr;
    std::unique_ptr<zqassetpositioncacheobject> fpositioncache;
    zqClientRequestObject* frequestobject = nullptr;
    vo::db::Query* mainq = nullptr;
    vo::db::Query* shadowq = nullptr;
    vo::db::Query* cmdq = nullptr;
    vo::db::Query* lookupq = nullptr;

    // Controls (listcaption is the shell's field).
    QLabel* requestorimage = nullptr;
    QLabel* assetgroupdisplaypanel = nullptr;
    QWidget* groupeditpanel = nullptr;
    QToolButton* groupmenubtn = nullptr;
    QToolButton* followcheckbtn = nullptr;
    QToolButton* zoomcheckbtn = nullptr;
    QToolButton* mapfiltercheckbtn = nullptr;
    QToolButton* assetmenubtn = nullptr;
    QWidget* assetlist = nullptr;
    QWidget* scrollbarpanel = nullptr;
    QScrollBar* assetscrollbar = nullptr;
    Tsmallspinner* mainspinner = nullptr;
    QLabel* recordcountpanel = nullptr;
    tassetinfocontainer* assetinfocontainer = nullptr;
    QMenu* assetpopupmenu = nullptr;

    // Timers.
    QTimer* focustimer = nullptr;
    QTimer* delayedfocustimer = nullptr;
    QTimer* timerefresh = nullptr;
    QTimer* cacheupdatetimer = nullptr;
    QTimer* resizetimer = nullptr;

    // Replaceable for tests: the message dialog and the info panel of a tile
    // (none: no card is shown).
    std::function<void(const QString& text, ataskicons icon, bool autoclose)> fshowmessage;
    std::function<QWidget*(QWidget* owner, std::uint32_t assetid, aassetownertypes type, std::uint32_t id,
                           amaptrackpanel* map)>
        finfopanelfactory;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class tassetlistcommands;
    // The map the list drives, as the list calls it (none without a map).
    aassetlistmap* listmap() const;
    aassetownertypes requestortype() const { return static_cast<aassetownertypes>(holdrecordtype); }
    void buildcontrols();
    void mainqAfterOpen();
    bool mainqopen() const;
    void togglecheck(Tassetdisplayframe* tile);
    // True when the keys held make the click a check toggle or nothing.
    bool modifierclick(Tassetdisplayframe* tile);
    void showmessage(const QString& text, ataskicons icon, bool autoclose);
    void fault(const QString& method, const std::exception* e, const QString& message = QString()) const;
    Tassetdisplayframe* tileof(zqlistitem* item) const;

    std::uint32_t fidentity = 0;
    // Rows of the last paint (-1: none since the main query opened).
    int fpaintedrows = -1;
};

// Default width of the asset list dock: a tile's width + 14; 360 when no tile
// can be made.
std::int16_t getassetlistdefaultwidth();

// Joins the asset list's factory to the shell's panel registry.
void registerassetlistframe();
