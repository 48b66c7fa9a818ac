#pragma once
// The map object editor: the points and areas of interest of one
// organisation, loaded from the server as a data package (tables in the system
// database, shapefiles in the movement folder), shown in a list and as work
// layers on the map frame that the live tracking map lends it, changed locally
// and uploaded on Save. Every local change is copied into a recovery archive
// at once, so that an edit never uploaded survives the editor and the program.
//
// Threads: everything runs on the main thread except the request object's
// handlers (they only read the reply and hand over) and the package download,
// which runs on a worker and hands its end back to the main thread.

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class QCheckBox;
class QComboBox;
class QDialog;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPushButton;
class QSplitter;
class QTabBar;
class QTableView;
class QTimer;
class QToolButton;
class Taddeditform;
class Tmapframe;
class Tsmallspinner;
class zqClientRequestObject;
struct afloatpoint;

namespace vo::mapcanvas {
class tmaplayer;
class tmapshape;
class tshapefilelayer;
struct mappoint;
struct mapextent;
} // namespace vo::mapcanvas

enum meditstate : std::uint8_t { menoedit = 0, meadd = 1, meedit = 2 };
enum meownertype : std::uint8_t { cmnowner = 0, cmorg = 1, cmuser = 2, cmvprofile = 3, cmasset = 4 };

// What the editor uses of the map frame's view and shape editor, in one place:
// the frame's shape editor is still growing, so every call the editor makes of
// it goes through here.
class amapeditadapter
{
public:
    explicit amapeditadapter(Tmapframe* map) : fmap(map) {}
    Tmapframe* map() const { return fmap; }

    // ---- shape editor
    void editshape(vo::mapcanvas::tmapshape* shape, int part, std::int32_t uid);
    vo::mapcanvas::tmapshape* geteditshape() const;
    // Whether the edited shape differs from what it was when the edit started.
    bool editmodified() const;
    void canceledit();
    void editundo();
    void editredo();
    // ---- modes and layers
    std::uint8_t mapmode() const;
    void setmapmode(std::uint8_t mode);
    void setpointeditlayer(vo::mapcanvas::tmaplayer* layer);
    void setareaeditlayer(vo::mapcanvas::tmaplayer* layer);
    void addworklayer(vo::mapcanvas::tmaplayer* layer);
    void removeworklayer(vo::mapcanvas::tmaplayer* layer);
    void setpoisymbol(vo::mapcanvas::tmaplayer* layer);
    // ---- the view
    // The frame's live extent as xmin, ymin, xmax, ymax.
    vo::mapcanvas::mapextent liveextent() const;
    void setextent(const vo::mapcanvas::mapextent& e);
    // Metres per pixel across the view.
    double metresperpixel() const;
    void zoomtoshape(vo::mapcanvas::tmapshape* shape, bool flash);
    void gotoshape(vo::mapcanvas::tmapshape* shape, bool flash);
    void zoomtolocation(double lng, double lat, double metres);
    void displayinfolabel(double lng, double lat, const QString& text);
    void resyncmaps();
    void redraw();
    // Screen point of the middle of the map.
    QPoint screencentre() const;
    // Centres the view on the shape's centroid at the same scale.
    void centreon(vo::mapcanvas::tmapshape* shape);
    // Metres per pixel east-west (x) and north-south (y).
    afloatpoint pixelmetres() const;

private:
    Tmapframe* fmap;
    std::vector<std::vector<std::pair<double, double>>> foriginal; // the shape when the edit started
};

class Tmapeditworkframe : public QWidget
{
public:
    using aclassentry = QPair<QString, std::int32_t>;

    explicit Tmapeditworkframe(QWidget* owner);
    ~Tmapeditworkframe() override;
    Tmapeditworkframe(const Tmapeditworkframe&) = delete;
    Tmapeditworkframe& operator=(const Tmapeditworkframe&) = delete;

    // ---- what the live tracking map uses
    std::uint32_t AgentID() const { return fagentid; }
    void setAgentID(std::uint32_t v) { fagentid = v; }
    std::uint32_t OrgID() const { return forgid; }
    void setOrgID(std::uint32_t v) { forgid = v; }
    Tmapframe* OwnerMap() const { return fownermap; }
    void setownermap(Tmapframe* map);
    void triggerdataload();
    // May the editor close now (asks about unsaved edits). When it may, a package
    // download still running is stopped and waited for in the busy window.
    bool checkifcanclose();
    // Bounds of the waits for a download when the editor closes: the close
    // check's busy window, and the destruction's join (past it the download is
    // left to end by itself; it holds nothing of the editor).
    int downloadclosewaitms = 60000;
    int downloadjoinms = 5000;
    // Package downloads of all editors that have not ended yet.
    static int runningdownloads();
    // A point chosen in another panel.
    void addPOI(double lng, double lat);
    // The area that receives the owner's map frame.
    QWidget* mappanel = nullptr;

    // ---- panel, loading (MapEditWorkFrme.cpp)
    void loadmapdetails();
    void processrequestmessage(const QString& reply);
    void requesttimeoutproc(zqClientRequestObject* sender);
    void requestcommscancel(zqClientRequestObject* sender);
    void requestscompleted(zqClientRequestObject* sender);
    void populateaftertableloaded();
    void populatetables();
    void populateworktables();
    void cleardatafiles();
    void mainspinnerClick();
    void mapsettabsChange();
    std::int32_t nextUID() { return ++holdnewUID; }
    QString movementfolder() const;
    // The shapefile of the kind (".shp"), in the movement folder.
    QString shapefile(bool areas) const;

    // ---- classes (MapEditWorkFrme_classes.cpp)
    void classdropdownChange();
    void allfiltercheckClick();
    void expandclasslistbtnClick();
    void newclassClick();
    void EditclassClick();
    void DeleteclassClick();
    void ChangeMapClass1Click();
    int class_precheckadd(Taddeditform* form);
    int class_precheckedit(Taddeditform* form);
    // Whether a drag from source may drop on the class list.
    bool classlistaccepts(QObject* source) const;
    void classlistboxDragDrop(QObject* source, int row);

    // ---- edit mode and map clicks (MapEditWorkFrme_edit.cpp)
    bool onmapclickfunc(QObject* sender, double lng, double lat);
    void mapeditcancel();
    void addeditbtnclick();
    void panbtnClick();
    void undobtnClick();
    void redobtnClick();
    void savebtnClick();
    void canceleditbtnClick();
    void activateshapeedit(vo::mapcanvas::tmapshape* shape);
    void seteditbtns(bool on);
    void cleareditlayer();

    // ---- saving and recovery (MapEditWorkFrme_save.cpp)
    void setchangesmade(bool value);
    void updatebtnClick();
    bool sendrecoveryfile();
    void recoverycompleted(const QString& reply);
    void createrecoveryfile();
    QString recoverypath() const;
    // The eight shapefile parts in archive order (bare names).
    QStringList partnames(const QString& prefix) const;
    // Writes the eight parts of the movement folder into a deflated archive;
    // a part that cannot be read is logged under method and left out.
    bool writepartsarchive(const QString& path, const QString& method, QString& error) const;

    // ---- point and area dialogs (MapEditWorkFrme_dialogs.cpp)
    void POIAddproc(bool centreonmap, double lng, double lat);
    void AddPointofInterest1Click();
    void EditDetails1Click();
    void AOIAddproc();
    int POIAdd_precheckadd(Taddeditform* form);
    int POImanualAdd_precheckadd(Taddeditform* form);
    int AOIAdd_precheckadd(Taddeditform* form);
    int POIEdit_precheckadd(Taddeditform* form);
    int AOIEdit_precheckadd(Taddeditform* form);
    int POImanualAddroutine(Taddeditform* form);
    void executeattribsql();

    // ---- list commands and import (MapEditWorkFrme_list.cpp)
    void objoipopupPopup();
    void objectsgridDblClick(bool ctrl);
    void objectsgridKeyPress(QChar key);
    void searcheditChange();
    void ZoomtoobjectClick();
    void gotoobjectClick();
    void ZoomtoAll1Click();
    void EditMapData1Click();
    void deleteshpClick();
    void importSHPFileClick();
    // The import of one file (the file dialog's choice).
    void importshapefile(const QString& file);
    void est1Click();

    // ---- components
    QSplitter* splitter = nullptr;
    QWidget* objectsdisplaypanel = nullptr;
    QTabBar* mapsettabs = nullptr;
    QComboBox* classdropdown = nullptr;
    QWidget* allfilterpanel = nullptr;
    QCheckBox* allfiltercheck = nullptr;
    QToolButton* expandclasslistbtn = nullptr;
    QTableView* objectsgrid = nullptr;
    Tsmallspinner* mainspinner = nullptr;
    QWidget* searchpanel = nullptr;
    QLineEdit* searchedit = nullptr;
    QToolButton* updatebtn = nullptr;
    QToolButton* addbtn = nullptr;
    QToolButton* editbtn = nullptr;
    QToolButton* undobtn = nullptr;
    QToolButton* redobtn = nullptr;
    QToolButton* savebtn = nullptr;
    QToolButton* canceleditbtn = nullptr;
    QToolButton* panbtn = nullptr;
    QWidget* classlistpanel = nullptr;
    QListWidget* classlistbox = nullptr;
    QTimer* loadtablestimer = nullptr;
    QMenu* classpopup = nullptr;
    QMenu* objoipopup = nullptr;
    QAction* AddPointofInterest1 = nullptr;
    QAction* SHPFile1 = nullptr;
    QAction* CSV1 = nullptr;

    // ---- state
    std::atomic<bool> stopping{false};
    QString mapfilename;
    std::uint32_t forgid = 0;
    std::uint32_t fagentid = 0;
    QPointer<Tmapframe> fownermap;
    std::unique_ptr<amapeditadapter> fmap;
    std::atomic<std::uint64_t> requestid{0};
    std::atomic<bool> datarequestbusy{false};
    bool mapsloaded = false;
    double formactivatetime = 0;
    std::int32_t holdnewUID = -2147483647 - 1;
    QString commsTextData;
    QList<aclassentry> poiclasslist, aoiclasslist;
    std::int32_t poiselectedclass = 0, aoiselectedclass = 0;
    bool poifiltercheck = false, aoifiltercheck = false;
    std::uint8_t activemaptype = 99;
    std::int32_t activeclassid = 99;
    bool forceclasschange = false;
    QString activefilter;
    QString activesqlname;
    vo::mapcanvas::tmaplayer* activelayer = nullptr;
    bool changesmade = false;
    meditstate editstate = menoedit;
    std::int32_t editui = 0;
    std::uint8_t holdpanmode = 4;
    QString attribsql;
    QString recoveryfolder, recoveryfilename;
    zqClientRequestObject* requestcomms = nullptr;
    vo::mapcanvas::tshapefilelayer* POIlayer = nullptr;
    vo::mapcanvas::tshapefilelayer* AOIlayer = nullptr;
    vo::mapcanvas::tmaplayer* editlayer = nullptr;

    // ---- test hooks
    // The steady clock of the one-second click guard, in days.
    std::function<double()> fclock;
    // The modal questions (yes: true) and the information and popup messages.
    std::function<bool(const QString& text)> fask;
    std::function<void(const QString& text, int kind)> fpopup;
    // The file the import dialog returns (empty: cancelled).
    std::function<QString()> fimportfile;
    // Modal opening of the add/edit dialog (QDialog::exec by default).
    std::function<int(Taddeditform* form)> fexecform;
    // Called when the recovery asks the dock panel to close.
    std::function<void()> fclosedock;
    // User level of the options (0: system level), read when the menu opens.
    std::function<int()> fuserlevel;

    // The rows of the list (UID, name) in order, for tests and commands.
    int rowcount() const;
    // The statement the list's rows are read with.
    QString listquery() const;
    std::int32_t rowuid(int row) const;
    QString rowname(int row) const;
    int currentrow() const;
    void setcurrentrow(int row);
    QList<int> selectedrows() const;
    // The editor's own request object id.
    QString requestobjectid() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct parts;
    std::unique_ptr<parts> fparts;
    std::thread fdownload;
    void createcontrols();
    void fault(const QString& method, const std::exception* e, const QString& text = QString());
    bool ask(const QString& text);
    void popup(const QString& text, int kind);
    int execform(Taddeditform* form);
    bool waitreply(int timeoutms);
    // Stops a running package download and waits for its end in the busy window.
    void waitfordownload();
    double now() const;
    void refreshlist(bool keepposition);
    void movetouid(std::int32_t uid);
    vo::mapcanvas::tmapshape* findshape(vo::mapcanvas::tmaplayer* layer, std::int32_t uid) const;
    bool sendrequest(const QString& text);
    void setrecordfields(vo::mapcanvas::tmapshape* shape, std::int32_t uid, const QString& name, double size,
                         std::int32_t mapclass, std::uint32_t lastupdate, bool areas);
    void commonending(vo::mapcanvas::tmaplayer* layer);
    // Saves the layer, runs the collected statements, refreshes and marks the map changed.
    void storechange(vo::mapcanvas::tmaplayer* layer);
    void detailsending(vo::mapcanvas::tmaplayer* layer, std::int32_t uid);
    // Shows the changed objects on the map, on whichever page it shows.
    void refreshmapobjects();
    int guardedcheck(const char* method, const std::function<int()>& check);
    int checkclassname(Taddeditform* form, bool edit);
    void shapecommand(const char* method, const std::function<void(vo::mapcanvas::tmapshape*)>& command);
    QString uploadservers(bool& ok);
    bool uploadto(const QString& servers, const QString& file, bool deleteafter, QString& fileserver,
                  QString& stored);
    void postmapchange();
    void selectclass(std::int32_t id);
    void closeclasslist();
    bool execsql(const QString& statements);
    friend struct meditfriend;
};
