#pragma once
// The main window of a log-on: what its creation builds and in which order,
// the log-on set-up with the user's levels and rights, the user profile and
// the other replies and pushed notices of its two request channels, the
// connection light, the top bar, closing and the ordered tear-down.

#include "foundation/mainformhost.h"
#include "foundation/threadfunc_locks.h"
#include "shell/mainformlaunchers.h"
#include "shell/mainformservices.h"
#include "shell/storedvideoservices.h"
#include "shell/shellpanels.h"

#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QLabel;
class QMenu;
class QScrollBar;
class Tnotifypanelform;
class astoredvideorowframe;
class zqlistcontrolobj;
class zqlistitem;
namespace vo::db {
class Query;
}
class QTimer;
class QToolBar;
class QToolButton;
class Tdockingframe;
class Tfloatingform;
class adockpanel;
struct tMydata;
namespace vo::docking {
class adocksite;
}
class TClientCommsEngine;
class TWinEvent;
class acallbackguard;
class ashellpanel;
class tsimpleexecthread;
class tsimpletimethread;
class tstackedmessagebox;
class tupdatechecker;
class Tupdateappform;
class zqClientRequestObject;
class zqcommfunctionobject;

// The levels and rights the attribute text of a log-on gives.
struct alogonrights
{
    QString attributes;             // "0"/"1" characters, eight per hexadecimal pair
    std::uint8_t userlevel = 3;     // auserlevel
    std::uint8_t functionlevel = 3; // afunctionlevel
    std::uint16_t userfunctions = 0;
};
alogonrights derivelogonrights(const QString& hexattributes);
// Which of the top bar's hidden menus the levels show.
bool setupmenuvisible(std::uint8_t userlevel, std::uint8_t functionlevel);
bool debugmenuvisible(std::uint8_t userlevel, std::uint8_t functionlevel);
// Whether the home menu offers "Google API Key" to this user.
bool googleapikeyvisible(std::uint8_t userlevel, std::uint8_t functionlevel, std::uint16_t userfunctions);
// A system administrator: level ulsystem, right ufadmin, function level
// administrator or supervisor.
bool systemadministrator(std::uint8_t userlevel, std::uint8_t functionlevel, std::uint16_t userfunctions);
// Which of the system menu's items an operator sees.
struct asystemmenuvisibility
{
    bool poiaoi = false;       // "Points and Areas of Interest"
    bool servervideo = false;  // the server video tools of "Video Tools" and "Admin Tools"
    bool sendsms = false;      // "Send SMS Message"
    bool reportviewer = false; // "Report Viewer"
};
asystemmenuvisibility systemmenuvisibility(std::uint8_t userlevel, std::uint8_t functionlevel,
                                           std::uint16_t userfunctions, bool developer);
// What an MDVR console or drive manager is opened with.
struct amdvrconsoledetails
{
    std::uint32_t assetid = 0;
    QString assetname, unitid, mac, connectaddress, orgname, hosts, firmware;
    std::uint16_t port = 0;
    std::uint8_t devicetype = 0;
};

// The message id, the request number ("rno", 0 when missing or not a number)
// and the body of a reply without its "rno" element.
struct areplymessage
{
    std::uint32_t id = 0;
    std::uint16_t rno = 0;
    QString body;
};
areplymessage splitreply(const QString& text);
// A request of the window: the command's id, then "DATAID" and "PACDATA".
QString builddatarequest(std::uint32_t command, const QString& dataid, const QString& pacdata);

// The browser-runtime and web-map file lists. buildfilelist lists the tree
// under root (folders first, the root's "UpdateFiles" skipped) as compact JSON
// and writes each file's archive under root's "UpdateFiles"; it raises when two
// files of one folder would share an archive. failtext heads logged faults.
QString buildfilelist(const QString& root, std::uint32_t version, const QString& failtext);
// The list in the form the service carries it.
QString filelisttransport(const QString& json);
// Compares the listed files under root with the list (size and date), logging
// each; false when a file differs or the list cannot be read.
bool checkfilelist(const QString& json, const QString& root);
// Deletes the files a stored list names below root, then their folders when
// empty; false (logged) when the list cannot be read.
bool deletelistedfiles(const QString& transport, const QString& root);

enum aformdesignmodes : std::uint8_t { fdmunknown = 0, fdmmap = 1, fdmasset = 2, fdmvideo = 3 };
enum anotifypaneltypes : std::uint8_t { nptclosed = 0, nptvideo = 1, nptalarm = 2, nptnotification = 3 };
class Tnotifydisplayframe;

// Which assets an asset list or grid monitors.
struct zqmonitordatarecord
{
    std::uint8_t monitorrecordtype = 0; // aassetownertypes; aotunknown: nothing to show
    std::uint32_t monitorrecordid = 0;
    std::uint32_t monitororgid = 0;
    std::uint32_t monitorgroupid = 0; // 0 = all
    QString monitorcaption;
    std::uint8_t monitorimageid = 0;  // 1 user, 0 organisation, 2 profile
    bool monitoruserpanel = false;
};

class Tdateselectform;
class Taddeditform;
struct zqvideodetailsrecord;
struct zqassetdetailsrecord;

class vozizuvavezovuv;
class Tmainform : public QMainWindow, public amainformhost, public amainformservices, public amainformlaunchers
{
public:
    // mapcheck: runs the map check of a profile on its worker (default: the
    // data module's checkmapversion); the thread's request event is mapsareready.
    explicit Tmainform(TClientCommsEngine* engine, std::function<void(QObject* thread)> mapcheck = {});
    ~Tmainform() override;

    // --- state of the log-on
    std::atomic<bool> stopping{false};
    bool forcedclose = false;
    bool backdooractive = false, backdoorsetupvisible = false, backdoordebugvisible = false;
    std::atomic<bool> profiledatareceived{false};
    std::atomic<bool> updatecancelflag{false}, forceupdateflag{false};
    std::atomic<bool> mapupdateuserview{false}, mapupdateforcevalidate{false};
    aformdesignmodes formdesignmode = fdmunknown;
    std::atomic<std::uint16_t> VideoResponseNo{0};
    std::atomic<bool> firstcommsconnected{false};
    std::uint8_t activetype = 0; // tdataorigin

    std::uint8_t monitorrecordtype = 0; // aassetownertypes
    std::uint32_t monitorrecordid = 0, monitororgid = 0;
    int monitorgroupid = 0;
    QString monitorcaption;
    int monitorimageid = 0;
    bool monitoruserpanel = false;

    std::uint32_t activeid = 0, activeagentid = 0, activeorgid = 0, activeuserid = 0;
    int activeusertype = 0;
    QString activedesc, activeagentname, activeorgname, activeusername, activemapids;

    // --- what the window makes
    zqClientRequestObject* notifycomms = nullptr;
    zqClientRequestObject* requestcomms = nullptr;
    std::unique_ptr<zqcommfunctionobject> commsfunctions;
    std::unique_ptr<tsimpletimethread> dailychecktimer;
    // Made when their libraries register a factory; none otherwise.
    std::unique_ptr<vozizuvavezovuv> fmapengine; // the program's one map engine, also the global mapengine
    std::shared_ptr<QObject> mappool;
    std::vector<std::uint64_t> requestcancellist;
    TILCriticalSection panelchangebusy;
    tstackedmessagebox* systemmessages = nullptr;
    ashellpanelptr infopanel;
    ashellpanelptr mainmappanel;
    QObject* mainsiteadminframe = nullptr;

    // --- dock layout (the fixed panels, the designs, the user layout)
    vo::docking::adocksite* maindocksite = nullptr;
    Tdockingframe* assetmanagedockpanel = nullptr;
    Tdockingframe* assetlistdockpanel = nullptr;
    Tdockingframe* videolistdockpanel = nullptr;
    ashellpanelptr videodockpanel;
    ashellpanelptr siteadminpanel;
    QPointer<adockpanel> fprimarydockpanel, activedockpanel, ffocuseddockpanel, mainmapdockpanel;
    QAction* fmanageassetsaction = nullptr;
    QAction* fmonitorassetsaction = nullptr;
    QAction* fMapManagementaction = nullptr;
    QToolButton* maplayoutbtn = nullptr;
    QToolButton* assetlayoutbtn = nullptr;
    QToolButton* videolayoutbtn = nullptr;
    // Counts of launchers of later work the layout buttons reach (tests read them).
    int monitorassetscount = 0, newassetmanagementcount = 0, newvideopanelcount = 0;
    void buildlayoutbuttons(QToolBar* bar);
    void maplayoutbtnClick();
    void assetlayoutbtnClick();
    void videolayoutbtnClick(bool ctrl = false);
    QWidget* getactiveassetdisplay();
    void checksiteadmindisplay();
    void setactiveuserid(ashellpanel* frame);
    void applyactiverecord(const tMydata& rec);
    // The user layout message saveuserlayout sends.
    QString builduserlayout();
    void maindocksiteChange();
    bool maindocksiteDockOver(adockpanel* panel, int side);
    void maindocksiteDockDrop();
    bool DocpanelCloseQuery(adockpanel* panel);
    void DocPanelClose(adockpanel* panel);
    // Makes DocPanelClose the panel's close handler.
    void hookdocpanelclose(adockpanel* panel);
    void LogoffActionExecute();
    void ExitActionExecute();
    // A named size parameter with its used element; a missing one is written
    // with the defaults, or added to defaults for the caller to write.
    int dockzonesize(const QString& name, int defwidth, int defheight, bool width,
                     QList<QPair<QString, QString>>* defaults = nullptr);
    // Floats a map frame in a window of its own ("MF"), sized from "MapFloatWidth".
    Tfloatingform* floatmappanel(QWidget* pfloatsite, const QString& captionstr, amaptrackpanel* map = nullptr) override;
    // Float a video panel ("VF"), a live view ("LVP"), a live hold panel
    // ("VHP", closing its former dock panel) and a single-asset view ("SAM").
    Tfloatingform* floatvideopanel(QWidget* pfloatsite) override;
    Tfloatingform* floatlivevideopanel(QWidget* pfloatsite);
    Tfloatingform* floatliveholdpanel(QWidget* pfloatsite);
    Tfloatingform* floatsingleassetview(QWidget* pfloatsite) override;
    // The asset list's default width until the asset panels give theirs.
    int assetlistdefaultwidth = 300;

    // --- map panels and management maps (mainfrm_maps.cpp)
    // Every live map, in creation order.
    std::vector<amapref> fmapregister;
    amapref factivemanagemap;
    QAction* newmapaction = nullptr;
    QToolButton* managemapbtn = nullptr;
    // The main asset map, none while only a placeholder stands for it.
    amaptrackpanel* mainmapframe() const override;
    amaptrackpanel* loadnewmap(bool canclose, bool primarydocksite) override;
    amaptrackpanel* loadfloatmap(const QString& captionstr, int pleft, int ptop) override;
    void newmapactionExecute(QObject* sender);
    amaptrackpanel* findmanagemap(std::uint32_t assetid);
    int nextmanagemapid();
    void managemapmenuClick(QObject* sender);
    void registermap(amaptrackpanel* rmap) override;
    void deregistermap(amaptrackpanel* rmap) override;
    void clearmanagemainmap(amaptrackpanel* setmap) override;
    void setactivemainmap(amaptrackpanel* setmap) override;
    void addtomanagemap(const QString& passetlist, std::uint32_t porgid, bool pfollow, bool pdirections) override;

    // --- asset panels (mainfrm_assets.cpp)
    void GetSelecteAssetData(zqmonitordatarecord& record);
    void GetAssetlistAssetData(zqmonitordatarecord& record);
    void getactiveorginfo(zqactiveorgrecord& record);
    void monitorassetsactionExecute(QObject* sender) override;
    void manageassetsactionExecute(QObject* sender) override;
    void newassetmanagementrequest(aassetownertypes monitorrecordtype, std::uint32_t monitorrecordid,
                                   std::uint32_t monitororgid, std::uint32_t monitorgroupid,
                                   const QString& monitorcaption, int monitorimageid, bool monitoruserpanel) override;
    void newassetmanagementexecute(const zqmonitordatarecord& record);
    void splitassetmanagewindow(QObject* sender) override;
    aassetlistpanel* newassetlist(aassetownertypes pmonitortype, std::uint32_t pmonitorid, std::uint32_t pmonitororgid,
                                  std::uint32_t pmonitorgroupid, int pusertype, const QString& pcaption,
                                  const QString& pmapids, int pimageindex) override;
    void newsingleassetview(std::uint32_t passetid, aassetownertypes pownertype, std::uint32_t powernerid, int pwidth,
                            int pheight) override;
    void newlivevideoview(std::uint32_t passetid, aassetownertypes pownertype, std::uint32_t powernerid,
                          QWidget* sourcepanel, bool autostart) override;
    void newlivevideopanel(std::uint32_t passetid, aassetownertypes pownertype, std::uint32_t powernerid,
                           bool pfloating, avideoliveholdpanel* pholdframe) override;
    void PrimaryAssetsTablesLoaded(QObject* sender);
    // "Display All Assets on Map": the active asset panel puts all of its
    // requestor's assets on the active map (else the main map) and drives it.
    QAction* displayallassetsaction = nullptr;
    void displayallassetsactionExecute();

    // --- video panels (mainfrm_video.cpp)
    apanelref<avideoliveholdpanel> factivevideopanel;
    QAction* videodownload = nullptr;
    QAction* videoreplay = nullptr;
    // The video list of the "Videos" panel, none while a placeholder stands for it.
    avideoholdpanel* videoholdframe() const;
    avideopanel* videoplay(std::uint32_t passetid, bool floating, int forcedwidth, int forcedleft,
                           int forcedtop) override;
    avideopanel* videoreplayplay(std::uint32_t passetid, std::uint32_t pstarttime, std::uint32_t pendtime,
                                 std::uint8_t pchannels, bool floating, adevicetype pdevtype) override;
    void livestreamExecute(QObject* sender);
    avideoliveholdpanel* loadnewvideopanels(bool pfloat, bool forcenew);
    avideoliveholdpanel* getactivevideopanel();
    void videopanelcloseproc(avideoliveholdpanel* frame);
    void setvideodownloadexecute(std::function<void()> handler) override;
    void setvideoreplayexecute(std::function<void()> handler) override;
    void videodownloadExecute();
    void videoreplayExecute();
    // Runs of the two actions' own handlers (tests read them).
    int videodownloaddefaultcount = 0, videoreplaydefaultcount = 0;
    // "Channel 1" to "Channel 4" of the video category.
    std::vector<QAction*> livestreamactions;
    // The report selector panel while it is open.
    QPointer<QWidget> ReportSelector;
    // What the launchers read and show; tests replace them. Defaults: the asset
    // table manager, the data module's message box, a modal date dialog.
    std::function<zqvideodetailsrecord(std::uint32_t assetid)> fgetassetvideodata;
    std::function<zqassetdetailsrecord(std::uint32_t assetid)> fgetassetdetails;
    std::function<void(const QString& text, bool error)> fshowmessage;
    std::function<bool(Tdateselectform* dialog)> fexecdateselect;

    // --- top bar and timers
    QToolButton* setupmenubtn = nullptr;
    QToolButton* debugmenubtn = nullptr;
    QToolButton* homebtn = nullptr;
    QToolButton* systemmenubtn = nullptr;
    QToolButton* storedvideomenubtn = nullptr;
    QMenu* setupmenu = nullptr;
    QMenu* debugmenu = nullptr;
    QMenu* homemenu = nullptr;
    QMenu* systemmenu = nullptr;
    QMenu* storedvideomenu = nullptr;
    QAction* googleapikeyitem = nullptr;
    QAction* checkforupdatesitem = nullptr;
    QLabel* commsled = nullptr;
    QLabel* mainspinner = nullptr;
    QWidget* infostrip = nullptr;
    QWidget* mapholder = nullptr;
    QTimer* logofftimer = nullptr;
    QTimer* forcedclosetimer = nullptr;
    // The LED picture shown (1 connected, 0 not; -1 before the first).
    int commsledstate = -1;
    bool spinnerturning() const { return fspinner.load(); }

    // --- start-up and tear-down
    void setupsystem();
    void mapsareready(QObject* sender = nullptr);
    void commsenginecommsstatus(TClientCommsEngine* sender);
    void validatefolders();
    void validateCEFEXE();
    void validatevideodlls();
    void validatessldlls();
    void validatemaphtmpages();
    void preclosefunctions();
    void saveuserlayout();
    void appclosequery();

    // --- the two request channels
    void processrequestmessage(const QString& text);
    void processnotifymessage(const QString& text);
    void requesttimeoutproc(zqClientRequestObject* sender);
    void requestcommscancel(zqClientRequestObject* sender);
    void requestscompleted(zqClientRequestObject* sender);
    void sendnotifymessage(std::uint32_t command, const QString& dataid, const QString& data) override;
    void validatemapreportstructure(const QString& value);
    void updatemapreportstructure(const QString& body);
    void mdvrupgradeversionClick(QObject* requester) override;
    void TriggerGoogleBillingSend();
    QString commsTextData() const;
    // The map report structure file: map folder + "/Google/MapReport.vrs".
    QString mapreportfile() const;

    // --- procedures of later work, each logs its call until filled
    void dailychecks();
    void notificationtrigger(QObject* sender);
    void loadassetmovements(QObject* sender);
    void viewreceivedreports(QObject* sender);
    void videodownloadsupdate(QObject* sender);
    void alarmsupdate(QObject* sender);
    void videosystemmessages(int msgid, const QString& text);
    void setupprimarydockzones();
    void setupformdesign(aformdesignmodes mode);
    void extractuserlayout(const QString& text);
    void triggerwhatsnewdisplay();
    void startupdatecheck(bool forced);

    // --- stored-video downloads, remote and local video files
    // The panels, engines and dialogs this work uses (see storedvideoservices.h).
    astoredvideoservices storedvideo;
    // Longest wait of the busy window for a download request's reply (90 s).
    int busywindowms = 90000;
    bool executevideodownload(std::uint32_t passetid, std::uint8_t pdevicetype, std::uint32_t pstart,
                              std::uint32_t pend, std::uint8_t pchannels) override;
    bool executevideoaddchanneldownload(std::uint32_t pdeviceid, std::uint32_t prequestref, std::uint8_t pchannels);
    QString getvideodownloadreqdata();
    void PlayRemoteVideoFile(const QString& playfile, const QString& pserveraddress, std::uint16_t pserverport,
                             std::uint8_t pchannel, std::uint32_t pstarttime, std::uint32_t pendtime,
                             const QString& punitid, std::uint32_t passetid, const QString& passetname,
                             std::uint32_t porgid, const QString& porgname, std::uint32_t pdeviceid,
                             std::uint32_t pdownloadref, std::uint32_t prequestref, std::uint32_t psyncref);
    void DownloadRemoteVideoFile(const QString& playfile, const QString& pserveraddress, std::uint16_t pserverport,
                                 std::uint8_t pchannel, std::uint32_t pstarttime, std::uint32_t pendtime,
                                 const QString& punitid, std::uint32_t passetid, const QString& passetname,
                                 std::uint32_t porgid, const QString& porgname, std::uint32_t pdeviceid,
                                 std::uint32_t pdownloadref, std::uint32_t prequestref) override;
    void ConvertRemoteVideoFile(const QString& playfile, const QString& pserveraddress, std::uint16_t pserverport,
                                std::uint8_t pchannel, std::uint32_t pstarttime, std::uint32_t pendtime,
                                const QString& punitid, std::uint32_t passetid, const QString& passetname,
                                std::uint32_t porgid, const QString& porgname, std::uint32_t pdeviceid,
                                std::uint32_t pdownloadref, std::uint32_t prequestref) override;
    void DownloadRemoteVideoFileProgress(aremotevideodownloadjob* job);
    void DownloadRemoteVideoFileCompleted(aremotevideodownloadjob* job);
    // The local-file handlers of the system menu and the shared players.
    void PlayLocalVideoFile1Click();
    void ExportLocalVideoFile1Click();
    void ConvertlocalVideoFile(const QString& lvideo) override;
    void PlayLocalVideoFile(const QString& playfile, bool deletefile);
    void PlayGen3VideoFile1Click();
    void ConvertGen3VideoFile1Click();
    void PlayServerVideoFile1Click();
    void ConvertServerVideoFile1Click();
    void reindexvideofilemenuClick();
    void ExtractAudio1Click();
    // Applies one stored-video change (the sender is the hand-over thread
    // whose info text is the bus message).
    void storedvideoschange(QObject* sender);
    // The same for a message text (what the hand-over carries).
    void applyvideochange(const QString& text);
    void triggervideoupdate();
    void notifydisplayend(Tnotifypanelform* popup);

    // --- the notification, alarm and video-download lists
    anotifypaneltypes factivenotifypanel = nptclosed;
    QLabel* videowindowbtn = nullptr;
    QLabel* alarmwindowbtn = nullptr;
    QLabel* notificationwindowbtn = nullptr;
    QLabel* videowindowbadge = nullptr;
    QLabel* alarmwindowbadge = nullptr;
    QLabel* notificationwindowbadge = nullptr;
    QWidget* videowindowbadgepanel = nullptr;
    QWidget* alarmwindowbadgepanel = nullptr;
    QWidget* notificationwindowbadgepanel = nullptr;
    QWidget* notifypanel = nullptr;
    QWidget* notifytoppanel = nullptr;
    QLabel* notifycaption = nullptr;
    QToolButton* notifyspinner = nullptr;
    QToolButton* viewedcheckbtn = nullptr;
    QToolButton* notifymenubtn = nullptr;
    QMenu* notifyvideomenu = nullptr;
    QWidget* listpanel = nullptr;
    QScrollBar* notifyScrollBar = nullptr;
    vo::db::Query* notifyq = nullptr;
    vo::db::Query* lookupq = nullptr;
    vo::db::Query* notifycmd = nullptr;
    zqlistcontrolobj* notifylistcontroller = nullptr;
    int videoframeheight = 58, videoframewidth = 360;
    int alarmframeheight = 60, alarmframewidth = 300;
    int notifyframeheight = 71, notifyframewidth = 334;
    std::uint32_t holdcurrentvideodevice = 0, holdcurrentvideorefno = 0;
    QString notifyviewedsql;
    // The slide of the panel (175 ms).
    int notifyslidems = 175;
    bool notifyspinnerturning() const { return fnotifyspinning; }
    void notifywindowbtnClick(QObject* sender);
    int calculatenotifywindowheight(int& recordcount);
    void opennotifytables();
    void notifyqAfterOpen();
    void restorenotifydbafteropen(zqlistcontrolobj* sender);
    void beforenotifydbchange(zqlistcontrolobj* sender);
    bool listResizeValidate(zqlistcontrolobj* sender, bool queryopen);
    void OnDestoryListItem(QWidget* control);
    void buildlistObject(zqlistitem* item);
    bool onbeforepaint(zqlistcontrolobj* sender);
    void OnPaintObject(zqlistitem* item);
    void OnAfterPaint(zqlistcontrolobj* sender);
    void FocusedAssetChange(zqlistcontrolobj* sender);
    void OnMoving();
    void notifylistClick(QWidget* frame);
    void notifyitemclick(QWidget* frame, QObject* control, const ageneralinfoobj* command);
    void deletetherequest(std::uint64_t refno);
    void notifymenubtnClick();
    void videodownloadtablerefreshClick();
    void notifyspinnerClick();
    void viewedcheckbtnClick();
    // The notification and video badges from their counts (0: no badge).
    void setnotificationbadge(int count);
    void setvideobadge(int count);

    // --- the top bar
    void setupmenubtnClick();
    void debugmenubtnClick();
    void homebtnClick();
    void systemmenuclick();
    void storedvideomenubtnClick();
    void homemenuPopup();
    void forcedclosetimerTimer();
    void logofftimerTimer();

    // --- amainformhost and amainformservices
    QWidget* mainwindow() override { return this; }
    int statusbarheight() override;
    void addsystemmessage(const QString& html) override;
    bool isstopping() const override { return stopping.load(); }
    tstackedmessagebox* systemmessagebox() override { return systemmessages; }
    QObject* siteadminframe() override { return mainsiteadminframe; }
    QAction* monitorassetsaction() override { return fmonitorassetsaction; }
    QAction* manageassetsaction() override { return fmanageassetsaction; }
    QAction* MapManagementaction() override { return fMapManagementaction; }
    zqcommfunctionobject* functionobject() override { return commsfunctions.get(); }

    // --- what tests and the log-off cycle replace
    // Runs the map check of a profile on its worker; default: the data
    // module's checkmapversion. The thread's request event is mapsareready.
    std::function<void(QObject* thread)> mapcheckproc;
    // Request and busy-window times (60 s, 90 s) and the wait of the daily
    // checks and the thread counter at tear-down (10 s).
    int requesttimeoutms = 60000;
    int teardownwaitms = 10000;
    // Counts of the procedures of later work (tests read them).
    std::atomic<int> mapsarereadycount{0};
    std::atomic<int> updatecheckcount{0};
    // The map check's worker of the last profile (joined at tear-down).
    std::shared_ptr<tsimpleexecthread> mapcheckthread;

    // --- program update, map checks, browser runtime and web-map file lists,
    // what's new and about
    // Adds their items to the home, system and debug menus.
    void buildupdatemenus();
    // The main window's update check (source, tag, events as below).
    std::unique_ptr<tupdatechecker> checkforupdate;
    // The judgement of the running check: the offered version is newer, and forced.
    std::atomic<bool> updatenewer{false}, updateforced{false};
    QPointer<Tupdateappform> updatedialog;
    // The information file's address: setting "UpdateInfoURL" of section "Installation".
    QString updateinfourl() const;
    // Chooses the source of a check; with test, tests the address first while
    // it has not failed. Empty when there is none.
    QString chooseupdatesource(bool test);
    void CheckforUpdatesmenuClick();
    void checkforupdateStatus(int code, const QString& text);
    void checkforupdateSuccess();
    void checkforupdateThreadUpdateDone();
    bool checkforupdateProgressCancel();
    void updateapplication(const QString& forcedtext);
    void displaynoupdate();
    void CheckforMapUpdates1Click(bool ctrl);
    void processEXECMDmessage(const QString& text);
    void CEFUpdatemenuClick();
    void UpdateGoogleMapFiles1Click();
    void DeleteChromiumFilesmenuClick();
    void WhatsNew1Click();
    void About1Click();
    QAction* checkformapupdatesitem = nullptr;
    QAction* whatsnewitem = nullptr;
    QAction* aboutitem = nullptr;
    // What tests replace: the clock of the weekly check (a date-time; default
    // now), the reachability test of the update address (default: the
    // engine's), the running program's file (default: this process's), the
    // clock and the poll of the automatic what's-new display (milliseconds).
    std::function<double()> updateclock;
    // The client map command's steps (default: the map engine's and the data module's).
    std::function<bool(std::uint32_t packed)> updateclientmapsetproc;
    std::function<void()> upgradeclientmapsproc;
    std::function<bool(const QString& url)> checkurlproc;
    QString updateprogramfile;
    std::function<qint64()> whatsnewclock;
    int whatsnewpollms = 250;
    int whatsnewwaitms = 10000;
    std::atomic<int> whatsnewshown{0};
    // The folder the publishing items preset (default: the program's folder)
    // and the folder the deleting walk starts from (the same).
    QString filelistsfolder;
    QString programfolder() const;
    // Publishes the list of root: the archives, the self-check (browser runtime
    // only) and the request; false when nothing was sent.
    bool publishfilelist(const QString& root, bool chromium, std::uint32_t version);

    // --- focus and window-order tracking (mainfrm_focus.cpp)
    // The window-event hook of the main window and what it keeps.
    TWinEvent* WinEvent1 = nullptr;
    apanelref<aassetpanel> factiveassetdisplay;
    amapref factivedisplaymap, factivemap, factiveeditmap;
    // The program's top-level windows, most recently activated first.
    std::vector<QPointer<QWidget>> fformorder;
    QToolButton* infowindowbtn = nullptr;
    // The roll and slide of the information strip (100 ms).
    int infostripanimms = 100;
    // Makes the hook, the information button and the launcher menu items (at creation).
    void setupfocustracking();
    // Turns the hook off before the window's widgets go.
    void stopfocustracking();
    void WinEvent1ObjectFocus(QObject* sender, QWidget* handle, int objectid, int childid);
    void WinEvent1MoveSizeEnd(QObject* sender, QWidget* handle);
    void WinEvent1ObjectLocationChange(QObject* sender, QWidget* handle);
    void WinEvent1ForegroundWindow(QObject* sender, QWidget* handle);
    void appformsorderchanged(QObject* sender);
    void infowindowbtnClick(QObject* sender);
    void FormResize(QObject* sender);
    void maindockmanagerLayoutChange(QObject* sender);
    void maindockmanagerAttachFloatingSite() {}
    void maindockmanagerCreateFloatingSite() {}
    void maindockmanagerDestroyFloatingSite() {}

    // --- movement, snapshot, report and map-edit launchers (mainfrm_history.cpp)
    // The map editor of each organisation.
    std::map<std::uint32_t, amapref> editmaps;
    QAction* LoadSnapshotCatalogmenu = nullptr;
    QAction* ReportsSystemMenu = nullptr;
    QAction* ReportViewerMenu = nullptr;
    QAction* PointsandAreasofInterest1 = nullptr;
    bool executemapmovementrequest(const QString& prequestdescription, const QString& passetlist,
                                   std::uint32_t psdate, std::uint32_t pedate, bool requestdates) override;
    // The holder docking frame of that type, none when there is none.
    Tdockingframe* findholderframe(adockframetypes type);
    asnapshotviewpanel* opensnapshotscan(std::uint32_t passetid, const QString& pcaption, bool forcenew) override;
    void LoadSnapshotCatalogmenuClick();
    void ReportsSystemMenuClick(QObject* sender) override;
    void ReportViewerMenuClick();
    areportviewframe* loadnewreportviewer(bool forcenew);
    void openreceivedreports(const QString& filename);
    void PointsandAreasofInterest1Click();
    amaptrackpanel* findeditmap(std::uint32_t forgid);
    bool haseditmap(std::uint32_t orgid) override { return findeditmap(orgid) != nullptr; }
    // The organisation's map editor starts a point of interest there (nothing
    // without an editor or while the window closes).
    void addeditmappoi(std::uint32_t orgid, double latitude, double longitude) override;
    void editmapclose(amaptrackpanel* map);
    // Adds the launchers' items to the system menu.
    void buildhistorymenus();

    // --- stored-video list launchers (mainfrm_storedlists.cpp)
    QToolButton* storedvideoimage = nullptr;
    QAction* storedvideosusermenu = nullptr;
    QAction* storedvideosorgmenu = nullptr;
    QAction* storedvideosagentmenu = nullptr;
    QAction* storedvideossystemmenu = nullptr;
    // Fills the stored-video menu and puts the catalogue button before its drop-down.
    void buildstoredlistmenu();
    void storedvideobtnclick();
    void storedvideomenuPopup();
    void storedvideosusermenuClick();
    void storedvideosorgmenuClick();
    void storedvideosagentmenuClick();
    void storedvideossystemmenuClick();
    void activatestoredvideolist(const QString& pcaption, std::uint8_t prequestlevel, std::uint32_t prequestlevelid,
                                 std::uint32_t prequestorgid, std::uint8_t pquestdatetype,
                                 double prequestdate) override;

    // --- system menu and tool launchers (mainfrm_tools.cpp)
    QAction* PlayLocalVideoFile1 = nullptr;
    QAction* ExportLocalVideoFile1 = nullptr;
    QMenu* VideoTools1 = nullptr;
    QAction* PlayGen3VideoFile1 = nullptr;
    QAction* ConvertGen3VideoFile1 = nullptr;
    QAction* N4 = nullptr;
    QAction* PlayServerVideoFile1 = nullptr;
    QAction* ConvertServerVideoFile1 = nullptr;
    QAction* reindexvideofilemenu = nullptr;
    QAction* N5 = nullptr;
    QAction* ExtractAudio1 = nullptr;
    QAction* N6 = nullptr;
    QAction* SendSMSMessage1 = nullptr;
    QMenu* AdminToolsmenu = nullptr;
    QAction* FindAssetFromcommsnomenu = nullptr;
    QAction* CommsNoAssetHistory1 = nullptr;
    QMenu* layoutmenu = nullptr;
    // Opens the comms-number dialog in that request type (aidrtlinked 0,
    // aidrtdevishist 1); none until the dialog's library registers it.
    std::function<void(QWidget* owner, int requesttype)> fopenassetidentify;
    // Opens one new MDVR console (drivemanager false) or drive manager; none
    // until the console library registers it.
    std::function<void(QWidget* owner, bool drivemanager, const amdvrconsoledetails& details)> fopenmdvrconsole;
    // Fills the system menu in its order and adds "Layout" > "Clear" to the debug menu.
    void buildsystemmenu();
    void SystemMenuPopup();
    void SendSMSMessage1Click();
    void FindAssetFromcommsnomenuClick();
    void CommsNoAssetHistory1Click();
    void openMDVRRemotedebugger(std::uint32_t passetid, adevicetype pdevicetype) override;
    void openMDVRDriveManager(std::uint32_t passetid, adevicetype pdevicetype) override;
    void layoutclearClick();
    // "Data Folders" of the setup menu. A changed data folder logs off
    // (fdatafolderlogoff when set) so that the next log-on opens it.
    void DataFolders1Click();
    std::function<bool(Taddeditform* dialog)> fexecdatafolders;
    std::function<void()> fdatafolderlogoff;
    // "Map Management": the map management form for the focused node of the
    // site administration tree.
    void MapManagementactionExecute();

    // --- usage reports and system log lines (mainfrm_usage.cpp)
    // Sends the hand-over thread's info text to the server as a system log line.
    void systemlogmessageSend(QObject* sender);
    void systemlogmessage(const QString& text) override;
    // The HTTPS test of the first showing, on a worker of its own: its address
    // is the setting "StartupTestURL" of section "Installation" (none: nothing
    // is asked); the answer goes to the debug log.
    QString startuptesturl() const;
    void startdummyhttpget();
    void dummyhttpget(const QString& url);
    int startuptesttimeoutms = 30000;
    // The status bar's count of map browsers, all and free ("10 (7)").
    QLabel* browsercntpanel = nullptr;
    void setupbrowserindicator();
    void browsecountchange(QObject* sender);
    // With Ctrl held, closes the free browsers.
    void browsercntpanelDblClick(QObject* sender);

    // --- password and web map key change (mainfrm_password.cpp)
    void changepasswordactionExecute();
    // The dialog's check: the first field in error (0 old, 1 new) with its
    // message set, or -1.
    int passwordchangecheck(QObject* dialog);
    static QString user_packagemsg(const QString& fieldtext);
    // Drops a space and every character from 128 on.
    static void user_passwordkey(QChar& key);
    void successpasswordchange(QObject* dialog);
    void showsuccesspasswordchange();
    void GoogleAPIKeymenuClick();
    void successgoogleapikeychange(QObject* dialog);
    QAction* changepasswordaction = nullptr;

    // --- developer menus and test windows (mainfrm_developer.cpp)
    // The logo whose gesture (a double click with Ctrl, Alt and Shift held)
    // shows the setup and debug menu buttons for a while.
    QLabel* velmoralogo = nullptr;
    QTimer* backdoorbtnsclosetimer = nullptr; // 30 s, off at start
    QAction* SmartInspectToggle1 = nullptr;
    QAction* ToggleSilentMapScripts1 = nullptr;
    QPointer<QWidget> SQLQueryform;
    // Adds the logo and fills the debug menu in its order.
    void builddevelopermenus();
    // Shows or hides a button of the top bar through its tool bar item, so
    // that the tool bar's own layout keeps it that way.
    void settopbarbuttonvisible(QToolButton* button, bool visible);
    void velmoralogoDblClick();
    void backdoorbtnsclosetimerTimer();
    void debugmenuPopup();
    void SQLViewer1Click();
    void SmartInspectToggle1Click();
    void oggleSilentMapScripts1Click();
    void AddWhatsNewVersion1Click();
    void MEMORY1Click();
    void ExportTriptoFile1Click();
    void ExportCSVFiles1Click();
    void LayoutDebugFormmenuClick();
    void AssetListStructure1Click();
    void layoutfileClick() {}
    void estFunction1Click();
    void DescriptivePosition1Click();
    void mainspinnerClick() {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    void buildtopbar();
    // Drops the button's menu under it; a failure is logged under failtext.
    void dropmenu(QToolButton* button, QMenu* menu, const char* failtext);
    void applyuserprofile(const QString& body);
    void startmapcheck();
    // The start-up steps of the first maps-ready: the dock layout, its design
    // and the monitored assets.
    void startupwithmaps();
    bool fmapsready = false;
    bool fassetspressed = false; // "Assets" pressed before the layout was built
    void cleanstalefiles(bool withsubfolders);
    void closebusywindow(int result, bool onlyfor, std::uint16_t rno);
    void endbusywindow();
    void setspinner(bool on);
    void startworker(std::function<void()> work);
    void logerror(const QString& where, const std::exception& e) const;
    QString datafolder() const;
    // The notification panel and its queries (made at creation, freed before the data module).
    void buildnotifypanel();
    void freenotifypanel();
    void setnotifyspinner(bool on);
    void showmessage(const QString& text, std::uint8_t icon);
    bool askyesno(const QString& text);
    // Sends a download request and waits in the busy window: true on success.
    bool sendandwait(const QString& msg);
    // Waits in the busy window for the reply to the request just sent: true on success.
    bool waitforreply();
    bool ensurenotifyqueries();
    void shownextpopup();
    QString choosefile(const QString& folderid, const QString& filter);
    // Runs a converter under the hourglass; its error is shown. The written file or empty.
    QString convertfile(const astoredvideoservices::aconverter& converter, const QString& file);
    // The save dialog for a temporary file until it is stored (its name) or cancelled (empty).
    QString savetempfile(const QString& temp, const QString& proposed, const QString& sameerror,
                         const QString& saveerror);
    void convertandsave(const QString& folderid, const astoredvideoservices::aconverter& converter,
                        const char* where, bool play);
    // Stops a replay or scan of the asset before a download is asked for.
    void closeassetreplay(std::uint32_t passetid);
    bool fnotifyspinning = false;
    // One refresh after a run of stored-video changes (main thread only).
    bool fvideoupdatepending = false;
    // The running local downloads (main thread only).
    std::vector<std::unique_ptr<aremotevideodownloadjob>> fdownloadjobs;

    TClientCommsEngine* fcommsengine = nullptr;
    QString frequestcommsid;
    std::atomic<bool> fspinner{false};
    std::shared_ptr<acallbackguard> fcommsguard;
    bool fshown = false;
    bool fdestroyed = false;
    mutable std::mutex ftextlock;
    QString fcommstextdata;
    std::mutex fworkerlock;
    std::vector<std::shared_ptr<tsimpleexecthread>> fworkers;
    // Ends and joins the one-shot workers and the map check's worker.
    void joinworkers();
    // The general channel as the web-map usage sender's thread sees it.
    struct ausagechannel
    {
        std::mutex lock;
        zqClientRequestObject* comms = nullptr;
        bool closed = false;
    };
    std::shared_ptr<ausagechannel> fusagechannel;
};
