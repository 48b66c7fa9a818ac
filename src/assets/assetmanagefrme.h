#pragma once
// The asset management grid panel: one requestor's assets (a user, an
// organisation or a visual profile, optionally one asset group of it) as the
// rows of a table with a column per asset field and per live view column
// (connection, signal, status, age, time, speed, meters, place). It asks the
// asset table manager for the requestor's tables, shows the main query through
// a model, keeps its position cache in step with the rows in view and repaints
// them as positions arrive. For a user requestor it also shows the user's links
// to visual profiles and external users beside the grid.

#include "foundation/universal.h"
#include "assets/assetselections.h"
#include "shell/shellpanels.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class tassetinfocontainer;
class QPushButton;
class QTimer;
class QToolButton;
class QToolBox;
class TIntList;
class Taddeditform;
struct adateresult;
class Tassetmanageframe;
class Tsmallspinner;
class timagelist;
class tassetgridcommands;
struct aassetmenuinputs;
class zqClientRequestObject;
class zqassetpositioncacheobject;
struct auipositionrecord;
enum asystemnotifymsgid : std::uint8_t;
namespace vo::db {
class Query;
}

// One column of the grid: the field it shows and how (pixels for widths; a
// maximum of 0 means none).
struct tassetgridcolumn
{
    QString fieldname;
    QString caption;
    Qt::Alignment titlealignment = Qt::AlignLeft;
    Qt::Alignment cellalignment = Qt::AlignLeft;
    int width = 64;
    int maxwidth = 0;
    int basewidth = 64;
    // The title button sorts by the column.
    bool titlebutton = false;
    // Cell images from this list (none: a text column).
    timagelist* images = nullptr;
    // Index of the field in the main query, -1 when the query lacks it.
    int queryfield = -1;
    // One of the computed view columns (their query values are placeholders).
    bool viewcolumn = false;
    // The cell text comes through assetgettext.
    bool hooked = false;
};

// The main query's rows as the grid shows them: the rows in the query's order,
// or in the order of a sort on a view column.
class tassetgridmodel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Over the owner's main query; with a query of its own (user links) its
    // cells are the plain values of the columns' fields.
    explicit tassetgridmodel(Tassetmanageframe* owner, vo::db::Query* query = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The view asks a cell's roles together: its colours are worked out once.
    void multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The query's record shown in a grid row (both 1-based / 0-based as named).
    int recnoofrow(int row) const;
    int rowofrecno(int recno) const;
    // Re-reads the query's rows and the columns' field indexes.
    void reload();
    // Around a change of the query: the views forget the rows, then read them anew.
    void beginreset() { beginResetModel(); }
    void endreset()
    {
        reload();
        endResetModel();
    }
    // A new row order (record numbers), empty for the query's own order.
    void setorder(std::vector<int> order);
    bool ordered() const { return !forder.empty(); }
    // Back to the query's order, inside a reset the caller makes.
    void clearorder()
    {
        forder.clear();
        frowof.clear();
    }
    // Every visible cell asks again.
    void repaintall();
    void setcolumns(std::vector<tassetgridcolumn> columns);
    // A drag of rows carries the grid itself; targets read its texts at the drop.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    const std::vector<tassetgridcolumn>& columns() const { return fcolumns; }
    std::vector<tassetgridcolumn>& columnsref() { return fcolumns; }

private:
    // The cell's background and font colours (invalid: the grid's own); false
    // when the cell has none of its own to give.
    bool cellcolours(const QModelIndex& index, QColor& cell, QColor& font) const;

    Tassetmanageframe* fowner;
    vo::db::Query* fquery;
    std::vector<tassetgridcolumn> fcolumns;
    std::vector<int> forder;
    std::vector<int> frowof;
    int frows = 0;
};

class Tassetmanageframe : public QWidget, public aassetmanagepanel
{
    Q_OBJECT
public:
    explicit Tassetmanageframe(QWidget* owner = nullptr);
    ~Tassetmanageframe() override;

    // The shell's panel.
    QWidget* widget() override { return this; }
    void loadassetmanagerecords(std::uint8_t recordtype, std::uint32_t recordid, std::uint32_t orgid,
                                std::uint32_t groupid, int usertype, const QString& mapids, bool forcerenew,
                                const QString& assetstoselect) override;
    void focusedprocedure() override;
    void triggerfocusedmessage() override;
    void linkactions() override;
    void buildgenericselected(QString& text) override;
    void SetUserManager(bool value) override;

    // Requestor, tables and user links.
    void tablesloaded(QObject* sender);
    void setallassetsflag(bool on);
    void openmaintables();
    void openusertables(const QString& prefix);
    void mainspinnerClick(QObject* sender = nullptr);
    void processrequestmessage(const QString& reply);
    void requesttimeoutproc(zqClientRequestObject* sender);
    void requestcommscancel(zqClientRequestObject* sender);
    void requestscompleted(zqClientRequestObject* sender);
    void systemmessages(asystemnotifymsgid msgid, const QString& data);
    // Where the grid's dialogs go (screen coordinates).
    void getfocusedclickpoint(QPoint& point);

    // Columns, cells and live refresh.
    void buildgriddisplay();
    void mainqAfterOpen();
    QString assetgettext(const QString& field, int recno);
    int datagridCalcImageIndex(const tassetgridcolumn& column, int recno);
    // The cell's background and font colours (invalid: the grid's own).
    void datagridPaintColumnCell(const tassetgridcolumn& column, int recno, bool selected, QColor& cellcolour,
                                 QColor& fontcolour);
    void datagridOrderChanged(int column, Qt::SortOrder order);
    void datagridOrderUpdated();
    void triggerrefresh();
    void timerefreshTimer();
    void activeassetposition();
    void mainqAfterScroll();
    void maingridresize();
    // Focus.
    void setasfocused();
    void focustimerTimer();
    void delayedfocustimerTimer();
    // Brings the position cache in step with the rows in view.
    void syncvisiblerows();

    // The grid's current row as its record: the asset id (0 when none) and
    // the 1-based record number of the main query (0 when none).
    std::uint32_t currentassetid() const;
    int currentrecno() const;
    // The record number of the current row made current in the main query.
    void setcurrentrecno(int recno);
    bool mainqopen() const;
    // The asset menu and its commands: a record as a selection row (assetid 0
    // when none), the selected rows in selection order, and the grid's texts.
    aselectionrow selectionrowof(int recno) const;
    QList<aselectionrow> selectedrows() const;
    // A selection text over the selected rows and the current row: empty while
    // the main query is closed or empty or the spinner turns (with
    // whilestopping off, also while the grid stops) and when the builder fails.
    using aselectionbuilder = std::function<QString(const QList<aselectionrow>& selected, const aselectionrow* current)>;
    QString selectiontext(const char* method, bool whilestopping, const aselectionbuilder& build) const;
    void buildgenericassetidselected(QString& text);
    aassetmenuinputs menuinputs() const;
    // Builds the menu for the current row and applies the grid's rules.
    void assetpopupPopup();
    void assetmenubtnClick();
    std::unique_ptr<tassetgridcommands> fcommands;
    // Drops on the grid: rows of another grid, nodes of the site
    // administration tree. The work runs after the drop has returned.
    bool datagridDragOver(const QMimeData* data, bool drop);
    // The user link panel and its two grids take linkable users and profiles
    // from the site administration tree; the drop runs at once.
    bool userlinksdragover(const QMimeData* data);
    void userlinksdragdrop(const QMimeData* data);
    void executeDrop(QObject* source);
    void buildprofileselected(QString& text);
    // The drops' work that the group and link code does: the source grid's
    // rows added to the group being edited; the list linked to the visual
    // profile or to the user, true when the server confirmed (the grid then
    // reloads with renewed tables). Unset, the grid's own group and link
    // code does it.
    std::function<void(Tassetmanageframe* source)> fgroupeditdrop;
    std::function<bool(const QString& list)> fexecutesendprofilerequest;
    std::function<bool(const QString& list)> fexecutesenduserprofilerequest;
    // The main window's hooks and the info pop-up of a double click (a
    // point of the grid's viewport).
    void displayallassetsonmap(amaptrackpanel* map) override;
    void datagridDblClick(const QPoint& viewportpos);
    void assetinfocontainerShow();
    void assetinfocontainerClose();
    void closecontainer();
    tassetinfocontainer* assetinfocontainer = nullptr;
    // Where the pointer was at the grid's last double click (viewport
    // coordinates): the view signals the double click after its event.
    QPoint fdblclickpos;
    // Makes the info panel (none: no pop-up).
    std::function<QWidget*(QWidget* owner, std::uint32_t assetid, aassetownertypes type, std::uint32_t id,
                           amaptrackpanel* map)>
        finfopanelfactory;
    // The panel identity, decimal in the focus-window messages.
    std::uint32_t identity() const { return fidentity; }

    // --- asset groups (assetmanagefrme_groups.cpp)
    // The group list shares the info pop-up's flying container; the edit bar's controls, the group menu.
    QLineEdit* groupeditname = nullptr;
    QPushButton* groupeditsavebtn = nullptr;
    QPushButton* groupeditcancelbtn = nullptr;
    QMenu* Groupmenu = nullptr;
    // The shortcut the "Delete" command shows: "Del" while a group is edited.
    QString fdeleteshortcut = QStringLiteral("Ctrl+Del");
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
    // "Delete" while editing: the selected rows (or the current one) leave the edit table.
    void deletegroupmembers();
    // Rows dropped from another grid: the asset ids of its profile list join the edit table.
    void addgroupmembers(const QString& profilelist);
    void SelectMapAssetsmenuClick();
    // Replaceable for tests: the Yes/No question and the message popups (kind 1..4).
    std::function<bool(const QString& question)> fgroupconfirm;
    std::function<void(QWidget* owner, int kind, const QString& text)> fgroupmessage;

    // --- asset administration (assetadmin_grid.cpp)
    void newasset();
    void editasset();
    void deleteasset();
    void trackinglinkasset();
    void trackingunlinkasset();
    void videolinkasset();
    void videounlinkasset();
    // Validation of the add and edit dialogs: -1 when acceptable, else the failing row.
    int asset_precheckadd(Taddeditform* form);
    int asset_precheckedit(Taddeditform* form);
    // The current row's value of a column as text.
    QString getfielddata(const QString& fieldname);
    // The asset menu's administrative and group items (component names):
    // true when the item is one of them and was run.
    bool adminmenuitem(const QString& item);
    // Replaceable for tests: the date popup (false when cancelled), the
    // Yes/No question, the modal run of a dialog (its result) and the busy
    // window's wait (1 when answered OK).
    std::function<bool(const QString& caption, adateresult& result)> fdatepopup;
    std::function<bool(const QString& question)> fadminconfirm;
    std::function<int(QDialog* dialog)> fdialogexec;
    std::function<int(int timeoutms)> fadminbusywait;

    // --- visual profile and user links (assetprofilelinks.cpp)
    QMenu* userlinkpopup = nullptr;
    QAction* LinktoExternalUser1 = nullptr;
    QAction* RemoveUserProfileLinks = nullptr;
    // The user link grid the popup was opened over.
    QTableView* fuserlinkpopupgrid = nullptr;
    void buildlinkcontrols();
    void Allassetlinkbtn();
    void userlinkpopupPopup();
    void RemoveUserProfileLinksClick();
    bool executesendprofilerequest(const QString& list);
    bool executesenduserprofilerequest(const QString& list);

    // Requestor binding (kind, id, organisation and group are the shell's fields).
    QString holdmapids;
    std::uint8_t holdusertype = 0;
    QString holdtableprefix;
    bool firstdataloaded = false;
    // Read by the cache's worker and the request object's thread too.
    std::atomic<bool> stopping{false};
    double rtime = 0;
    bool adminallowed = false;
    std::uint8_t fcoordformat = 0;
    std::uint8_t fmeasureformat = 0;
    QString holdfieldsprofile;
    QString holdfixedfields;
    QString holdfixedinfo;
    QString groupedittable;
    int visibletop = -1;
    int visiblebottom = -1;
    // Focus.
    double focustime = 0;
    bool focusmsgpending = false;

    // Owned.
    std::unique_ptr<TIntList> editselectlist;
    std::unique_ptr<zqassetpositioncacheobject> fpositioncache;
    zqClientRequestObject* frequestobject = nullptr;
    vo::db::Query* mainq = nullptr;
    vo::db::Query* shadowq = nullptr;
    vo::db::Query* userprofileq = nullptr;
    vo::db::Query* useruserq = nullptr;
    vo::db::Query* lookupq = nullptr;
    vo::db::Query* cmdq = nullptr;
    tassetgridmodel* mainsource = nullptr;
    tassetgridmodel* profiles = nullptr;
    tassetgridmodel* users = nullptr;

    // Controls (listcaption is the shell's field).
    QLabel* requestorimage = nullptr;
    QWidget* allassetsflag = nullptr;
    QLabel* allassetsimage = nullptr;
    QLabel* assetgroupdisplaypanel = nullptr;
    QWidget* groupeditpanel = nullptr;
    QToolButton* groupmenubtn = nullptr;
    QToolButton* followcheckbtn = nullptr;
    QToolButton* zoomcheckbtn = nullptr;
    QToolButton* mapfiltercheckbtn = nullptr;
    QToolButton* assetmenubtn = nullptr;
    QTableView* datagrid = nullptr;
    Tsmallspinner* mainspinner = nullptr;
    QLabel* recordcountpanel = nullptr;
    QWidget* userlinkpanel = nullptr;
    QToolBox* userlinkpanels = nullptr;
    QTableView* userprofilegrid = nullptr;
    QTableView* externalusergrid = nullptr;
    QMenu* assetpopupmenu = nullptr;

    // Timers.
    QTimer* focustimer = nullptr;
    QTimer* delayedfocustimer = nullptr;
    QTimer* timerefresh = nullptr;

    // The grid's context menu, set by the menu code (global position of the
    // request); without one the grid shows none.
    std::function<void(const QPoint& globalpos)> contextmenu;
    // Replaceable for tests: the message dialog and the current GMT time.
    std::function<void(const QString& text, ataskicons icon, bool autoclose)> fshowmessage;
    std::function<double()> fgmtnow;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class tassetgridmodel;
    aassetownertypes requestortype() const { return static_cast<aassetownertypes>(holdrecordtype); }
    void buildcontrols();
    // The menu's hook on the grid and its button, and the commands.
    void installassetmenu();
    void installdrops();
    // The tree drop of the moment links users and profiles (else it opens).
    bool fdroplink = false;
    void showmessage(const QString& text, ataskicons icon, bool autoclose);
    void fault(const QString& method, const std::exception* e, const QString& message = QString()) const;
    void sendfocusmessage(asystemnotifymsgid msgid, const QString& extra = QString());
    // The asset id of a record, 0 when none.
    std::uint32_t assetidof(int recno) const;
    // The position record of a record's asset: found (and filled) or not.
    bool positionof(int recno, auipositionrecord& record);
    double gmtnow() const;
    void showsortindicator();
    // Orders the rows by the values a view column shows.
    void sortbyview(const QString& field, Qt::SortOrder order);
    // After the query's rows changed: a sort on a view column is made again.
    void resortview();
    // The SQL of the main query without its order, and the order as the grid has it.
    QString fbasesql;
    // The grid sorts by description until the operator picks another column.
    QString forderby = QStringLiteral("\"description\"");
    // The grid's sort: the column's field and direction.
    QString fsortfield = QStringLiteral("description");
    Qt::SortOrder fsortorder = Qt::AscendingOrder;

    std::uint32_t fidentity = 0;
    // The last position record read, so that the cells of one row read it once.
    int fpositionrecno = 0;
    bool fpositionfound = false;
    std::unique_ptr<auipositionrecord> fposition;
    // The local time of a position time and the "Last Position" text of it,
    // by position time: the cells of every paint repeat them, and the local
    // time's rules are read anew only after a live refresh or a second.
    struct alocaltimes
    {
        QHash<std::uint32_t, double> local;
        QHash<std::uint32_t, QString> shown;
        // The local time's offset read once for the same second: asking the
        // system for its time zone looks at its files each time.
        std::int32_t bias = 0;
        bool biasread = false;
        QElapsedTimer age;
        // Forgets everything after a second (or when asked), so that a change
        // of the local time's rules shows as soon as it would have.
        void expire(bool now);
    };
    alocaltimes flocaltimes;
    double localtimeof(std::uint32_t posdate); // a TDateTime
    QString postimetext(std::uint32_t posdate);
};

// Joins the grid's factory to the shell's panel registry.
void registerassetmanageframe();
