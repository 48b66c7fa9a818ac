#pragma once
// The site administration panel: one tree of the system, its agents, their
// organisations and the users and visual profiles under them, as far as the
// logged-on operator may see. The tree keeps no copy of the data: it asks the
// service once for the administration tables, which the data module unpacks
// into the local "SA_" tables, and fills every node lazily from queries over
// those tables when the tree first shows it. The frame is also the drag
// source the asset panels, the map management, set-up and SMS account forms
// read (asiteadminservices).
//
// Units by role: siteadminfrme_tree.cpp (tables, requests, node records),
// siteadminfrme_navigation.cpp (refresh, order, keys, focus) and
// siteadminfrme_dnd.cpp (drag selections).

#include "data/aliveguard.h"
#include "data/siteadminservices.h"
#include "shell/shellpanels.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

enum aeditfunctiontype : std::uint8_t;
class QAction;
class QDialog;
class Taddeditform;
struct taeditobject;
class QLabel;
class QMenu;
class QTimer;
class QTreeView;
class TClientCommsEngine;
class Tbusywindow;
class Tsmallspinner;
class Tsiteadminframe;
class zqClientRequestObject;
namespace vo::db {
class Query;
}

// One node of the tree: its record, whether the record has been filled, and
// its children once they are made (at its first expansion).
struct tsiteadminnode
{
    tMydata data;
    bool initialised = false;
    bool childrenbuilt = false;
    bool expanded = false;
    tsiteadminnode* parent = nullptr;
    std::vector<std::unique_ptr<tsiteadminnode>> children;
    // The node's position among its siblings.
    int index() const;
    // The root is level 0.
    int level() const;

private:
    // Where the node stood when last looked for: the view asks for the
    // position of every row it touches, and a label may hold thousands.
    mutable std::size_t fposition = 0;
};

// The tree view's model over the frame's nodes.
class tsiteadminmodel : public QAbstractItemModel
{
public:
    explicit tsiteadminmodel(Tsiteadminframe* frame);
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

    QModelIndex indexof(const tsiteadminnode* node) const;
    tsiteadminnode* nodeof(const QModelIndex& index) const;

    // What the frame calls while it changes the node tree.
    void beginrows(tsiteadminnode* parent, int first, int last, bool insert);
    void endrows(bool insert);
    void beginlayout();
    void endlayout();
    void beginreset() { beginResetModel(); }
    void endreset() { endResetModel(); }
    void changed(tsiteadminnode* node);

private:
    Tsiteadminframe* fframe;
    QModelIndexList fpersistent;
    std::vector<tsiteadminnode*> fpersistentnodes;
};

// Organisation look-up result.
struct aorgdetailrecord
{
    std::uint32_t agentid = 0;
    QString name;
};

class Tsiteadminframe : public QWidget, public ashellpanel, public asiteadminservices
{
public:
    // engine: the channel's engine (none: the data module's).
    explicit Tsiteadminframe(QWidget* owner, TClientCommsEngine* engine = nullptr);
    ~Tsiteadminframe() override;

    // --- ashellpanel
    QWidget* widget() override { return this; }
    void triggerdbrequest() override;
    bool getactiverecord(tMydata& record) override;
    QMenu* vtreepopup() override { return fvtreepopup; }
    void getorgname(std::uint32_t orgid, zqactiveorgrecord& result) override;

    // --- components
    QTreeView* vtree = nullptr;
    tsiteadminmodel* model = nullptr;
    QWidget* sb = nullptr;             // the status bar: a strip of panels
    QList<QLabel*> sbpanels;
    Tsmallspinner* mainspinner = nullptr;
    QMenu* fvtreepopup = nullptr;
    std::unique_ptr<vo::db::Query> workq, countq, leftq, agenttable, orgtable, usertable;
    QTimer* loadtablestimer = nullptr;
    QTimer* focuschangetimer = nullptr;

    // --- state
    zqClientRequestObject* requestcomms = nullptr;
    // The channel's procedures reach the frame only through this guard: they
    // run on the channel's threads, and when the program closes down the
    // channel is left to the engine and outlives the frame.
    std::shared_ptr<aliveguard> falive = std::make_shared<aliveguard>();
    std::atomic<bool> tablerequestbusy{false};
    std::atomic<std::uint16_t> tableresponseid{0};
    std::uint32_t systemagentid = 0;
    QString systemagentname;
    std::uint32_t systemorgid = 0;
    QString systemorgname;
    QString treelookuptag;
    QString newrecordinfo;
    // A kind 23 reply set newrecordinfo since the last soft lock request.
    bool fnewrecordreceived = false;
    QPoint focusclickpoint;
    // The open busy window of a record action, none otherwise.
    Tbusywindow* fbusywindow = nullptr;
    // The request time-out (60 s) and the table load's and the focus report's delays.
    int requesttimeoutms = 60000;
    // The node tree (the root, none while the tree is empty).
    std::unique_ptr<tsiteadminnode> root;
    // Times leftq was opened (tests read how the look-up query is reused).
    int lookupopens = 0;
    // Package replies taken for loading (tests read it).
    std::atomic<int> packagereplies{0};
    // Shows the time-out and lost-link messages (default: an information
    // message that closes itself).
    std::function<void(const QString& text)> finfomessage;

    // --- 14.101 operations
    void processrequestmessage(const QString& reply);
    void requesttimeoutproc(zqClientRequestObject* sender);
    void requestcommscancel(zqClientRequestObject* sender);
    void requestscompleted(zqClientRequestObject* sender);
    void populateaftertableloaded();
    void loadtablestimerTimer();
    int getdbcount(const QString& sql);
    // The same with ?1 bound to id: one statement text for every node of a
    // kind, so that the prepared statement is kept and used again.
    int getdbcount(const QString& sql, std::optional<qlonglong> id);
    bool dataexists(const QString& sql);
    static std::int8_t setusericon(int usertype, bool connected, bool blocked, bool external);
    static std::int8_t setprofileicon(int profiletype);
    void systemmessages(int msgid, const QString& data);

    // Fills a node's record (vtreeInitNode) and makes its children's count
    // known (vtreeInitChildren: returns it).
    void vtreeInitNode(tsiteadminnode* node);
    int vtreeInitChildren(tsiteadminnode* node);
    // Makes the node's record filled (once).
    void ensureinit(tsiteadminnode* node);
    // Makes the node's children (uninitialised) when it has none yet.
    void buildchildren(tsiteadminnode* node);

    // --- 14.107
    void rebuildtree();
    void rebuildanode(tsiteadminnode* node);
    tsiteadminnode* finddatanode(tsiteadminnode* parent, const QString& text);
    tMydata activerecord();
    void getfocusedclickpoint(QPoint& point);
    int getselectedcount();
    int SelectedCount() { return getselectedcount(); }
    int vtreeCompareNodes(const tsiteadminnode* a, const tsiteadminnode* b) const;
    void vtreeExpanded(tsiteadminnode* node);
    void vtreeFocusChanged();
    // True when the key was a letter jump's (handled).
    bool vtreeKeyPress(QChar key);
    bool vtreeDragAllowed();
    void focuschangetimerTimer();
    // Expands (building and sorting its children) or collapses a node.
    void setexpanded(tsiteadminnode* node, bool on);
    void sortchildren(tsiteadminnode* node);
    tsiteadminnode* focusednode() const;
    void setfocusednode(tsiteadminnode* node, bool select = true);
    // The updates after a record action.
    void insertupdate(const QString& name);
    void renameupdate(const QString& name, const std::function<void(tMydata&)>& more = {});
    void removeupdate();
    // Reports the focused node to the window (the focus timer's target).
    std::function<void()> fonfocusreport;

    // --- 14.108 (asiteadminservices and the rest)
    QObject* tree() const override;
    bool validDnDitems(adataoriginset kinds, bool singleonly = false) override;
    bool validvideoaccessDnD(adataoriginset kinds, std::optional<std::uint32_t> agentlink) override;
    bool validuserlinkDnD(adataoriginset kinds, std::uint32_t orgid) override;
    bool validopenrequestorDnD(std::uint8_t requestortype, std::uint32_t requestorid) override;
    bool validassetsetupDnD() override;
    QString buildprofileselected(adataoriginset kinds, std::uint32_t orgid) override;
    QString buildselecteditems(adataoriginset kinds) override;
    QString buildassetsetupselect() override;
    QString buildvideoaccessselected(adataoriginset kinds, std::optional<std::uint32_t> agentlink) override;
    int selectedcount() const override;
    QString buildselectedusers(adataoriginset kinds);
    QString buildselectedusers(adataoriginset kinds, std::uint32_t orgid);
    QString builduserprofileselected(adataoriginset kinds, std::uint32_t orgid, int usertype);
    QString builduseruserselected(adataoriginset kinds, std::uint32_t orgid, int usertype);
    std::uint8_t determinedndselectedtypes(adataoriginset kinds, std::uint32_t orgid, int usertype);
    aorgdetailrecord getorgname(std::uint32_t orgid);
    // The selected nodes in tree order.
    std::vector<tsiteadminnode*> selectednodes() const;

    // The operator's level (default: the options object's), tests replace it.
    std::function<std::uint8_t()> fuserlevel;
    std::uint8_t userlevel() const;
    // The logged-on identity (the engine's), for the agent and organisation roots.
    std::uint32_t logonagentid() const;
    std::uint32_t logonorgid() const;
    QString logonorgname() const;

    // --- record actions (siteadminfrme_records.cpp)
    // The popup's New (0), Edit (1) and Delete (2); any other verb shows the
    // unknown requestor error.
    void PopupeditaddrequestClick(int verb);
    void Add_Agent();
    void Edit_Agent(std::uint32_t agentid);
    void delete_Agent(std::uint32_t agentid, const QString& name);
    void Add_Org(std::uint32_t agentid);
    void Edit_Org(std::uint32_t orgid, std::uint32_t agentid);
    void delete_org(std::uint32_t orgid, std::uint32_t agentid, const QString& name);
    void Add_User(std::uint32_t agentid, std::uint32_t orgid, std::uint8_t editlevel);
    void Edit_User(std::uint32_t userid, std::uint32_t agentid, std::uint8_t editlevel, std::uint32_t orgid);
    void Delete_User(std::uint32_t userid, std::uint32_t agentid, const QString& name, std::uint32_t orgid);
    void Add_Profile(std::uint32_t orgid);
    void Edit_profile(std::uint32_t profileid, std::uint32_t orgid);
    void delete_profile(std::uint32_t profileid, std::uint32_t orgid, const QString& name);
    int agent_precheckadd(Taddeditform* dialog);
    int agent_precheckedit(Taddeditform* dialog);
    int org_precheckadd(Taddeditform* dialog);
    int org_precheckedit(Taddeditform* dialog);
    int user_precheckadd(Taddeditform* dialog);
    int user_precheckedit(Taddeditform* dialog);
    int profile_precheckadd(Taddeditform* dialog);
    int profile_precheckedit(Taddeditform* dialog);
    static QString user_packagemsg(const QString& fielddata);
    void funcselection(Taddeditform* dialog, taeditobject* field, QPoint offset, int width);

    // --- account actions (siteadminfrme_actions.cpp)
    void ChangeUserPasswordClick();
    int passwordchangecheck(Taddeditform* dialog);
    void APIKey1Click();
    void Softlockprocedure(bool lock);
    void LogoutUser1Click();
    void PreferredHostSettingsClick();

    // --- popup menu and rights (siteadminfrme_popup.cpp)
    void buildpopup();
    void vtreepopupPopup();
    void setalleditfunctions(bool visible);
    bool fullrights() const;
    void MapManagement1Click();
    void SMSAccountManagemenuClick();
    // The administration windows of the focused node, each owned by the main window.
    void ConnectionTimes1Click();
    void VideoServerAccess1Click();
    void OrganisationSetupClick();
    QWidget* windowowner();
    // The popup's entry of that caption (the first one), none when missing.
    QAction* popupentry(const QString& caption) const;
    QAction *newitem = nullptr, *edititem = nullptr, *deleteitem = nullptr;

    // What the actions show and ask, replaceable by tests: the data module's
    // task dialog (error icon), its yes/no question, a modal run of a dialog,
    // a pop-up beside the tree (anotifycontroltypes) and the message box of
    // the API key.
    std::function<void(const QString& text)> ferrormessage;
    std::function<bool(const QString& question)> faskyesno;
    std::function<int(QDialog* dialog)> fmodal;
    std::function<void(int kind, const QString& text)> fpopupmessage;
    std::function<void(const QString& text)> fkeymessage;
    // The rights (default: the options object's), tests replace them.
    std::function<bool()> fadminrights;
    std::function<std::uint8_t()> ffunctionlevel;
    std::function<std::uint16_t()> fuserfunctions;
    std::function<QString()> flogonname;
    // The busy window's close time-out of a record action.
    int busytimeoutms = 90000;
    // The result of the last delete, soft lock or log-off wait (mrOk when confirmed).
    int lastbusyresult = 0;
    bool adminrights() const;

    // Every fault goes here as "Tsiteadminframe." + operation + " : " + message.
    void fault(const QString& operation, const std::exception* e, const QString& text = QString());

private:
    void filllabel(tsiteadminnode* node, std::uint8_t kind, std::uint8_t editmode, std::uint8_t editlevel,
                   const QString& text, const QString& countsql, std::optional<qlonglong> countid = std::nullopt);
    void filldata(tsiteadminnode* node);
    bool openlookup(tsiteadminnode* label);
    QString lookupsql(const tsiteadminnode* label, std::optional<qlonglong>& id) const;
    void refreshnode(tsiteadminnode* node, const QSet<QString>& keys, std::uint8_t focuskind, std::uint32_t focusid,
                     tsiteadminnode*& tofocus);
    void collectkeys(const tsiteadminnode* node, QSet<QString>& keys) const;
    void sortall(tsiteadminnode* from, bool onlyfrom);
    void dropchildren(tsiteadminnode* node);
    void resizechildren(tsiteadminnode* node, int count);
    // The common flows of the record actions.
    Taddeditform* makerecorddialog(aeditfunctiontype mode, const QString& requestid, const QString& caption,
                                   int (Tsiteadminframe::*check)(Taddeditform*), const QString& idfields,
                                   const QString& failure);
    bool runrecorddialog(Taddeditform* dialog);
    bool deleteflow(const QString& question, const QString& dataid, const QString& idlist, const QString& failure);
    int sendandwait(const QString& message, const QString& failure);
    void showerror(const QString& text);
    bool askyesno(const QString& question);
    void popupmessage(int kind, const QString& text);
    int precheck(const char* name, Taddeditform* dialog, const std::function<int(Taddeditform*)>& check);
    void onmainthread(std::function<void()> fn);
    void endbusy(bool ok);
    void runserversql(const QString& body);
    bool selectedqualify(const std::function<bool(const tsiteadminnode*)>& test);
    // Each selected node n in tree order: element appends its value to the text
    // and says whether the node has one (its "<An>" tag goes when not).
    QString buildeach(const std::function<bool(QString& out, const tsiteadminnode*, int n)>& element);
    QAction* mainaction(const char* text);

    // The package downloads and the service's SQL commands run in arrival
    // order on the frame's one worker, joined when the frame goes.
    void queuework(std::function<void()> job);
    void workerloop();
    std::thread fworker;
    std::mutex fworklock;
    std::condition_variable fworkwake;
    std::deque<std::function<void()>> fwork;
    bool fworkstop = false;

    // The selection in tree order, as selectednodes() last found it: the drop
    // receivers ask for it many times over one unchanged selection (every
    // validator and builder, and every move of a drag). Emptied by every
    // change of the selection or of the model's rows, order or reset.
    mutable std::optional<std::vector<tsiteadminnode*>> fselected;

    TClientCommsEngine* fengine = nullptr;
    std::atomic<bool> fstopping{false};
    bool fupdating = false;
    bool eventFilter(QObject* watched, QEvent* event) override;
    friend class tsiteadminmodel;
};

// A text of the site tables without its trailing blanks.
QString siteadminrtrim(const QString& text);

// Registers the panel's factory with the shell (the program calls it at start).
void registersiteadminframe();
// A statement the service sent for the site tables: true when every table it
// writes is named "SA_" + a table (checked on a read-only connection to the
// database file, without running it).
bool sawritesonlysatables(const QString& dbfile, const QString& statement, QString* refused = nullptr);
