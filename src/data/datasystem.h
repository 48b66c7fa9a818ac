#pragma once
// The data module of the logged-on user: the system database of the log-on
// (rebuilt at every opening), the table routines and server SQL commands on it,
// the reading of data packages into prefixed tables, the image lists every
// panel draws with (status icons built from the profile's colours), the
// message boxes, the registry of replay video frames, and what it holds of the
// map and video engines.

#include "data/DBFuncs.h"
#include "data/dataservices.h"
#include "foundation/universal.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QWidget;
class TClientCommsEngine;
class aassettablemanager;
class acommsdownloadchannel;
class anotificationcontrol;
class anotificationmanager;
class timagelist;
class tstackedmessagebox;
class zqthreadcontroller;
namespace vo::db {
class Database;
class Query;
} // namespace vo::db
namespace vo::zipfile {
class ZipReader;
} // namespace vo::zipfile

// A style sheet giving menus or tabs the program's one white look.
class awhitestyler {
public:
    explicit awhitestyler(QString sheet = QString()) : fsheet(std::move(sheet)) {}
    const QString& stylesheet() const { return fsheet; }
    // Adds the look to the widget's own style sheet.
    void apply(QWidget* widget) const;

private:
    QString fsheet;
};

class Tdatasystem : public QObject {
    Q_OBJECT
public:
    // DataModuleCreate: every step has its own error handler.
    explicit Tdatasystem(QObject* parent = nullptr);
    // DataModuleDestroy.
    ~Tdatasystem() override;

    // Deletes every "*.VDB" of the data folder and opens a new, empty
    // "System_" + yyyymmdd + ".VDB".
    void opensystemdatabase();
    QString systemdatabasefile() const;

    // Table routines on the system database (each logs its own errors).
    void clearprefixedabstables(const QString& prefix);
    void indexabstable(const QString& table, const QString& indexname, const QString& columns);
    void dropabstables(const QString& tablelist);
    void unloadtables(const QString& tablelist);
    bool checkifdbloaded(const QString& tablelist, const QString& prefix);

    // Server-sent SQL commands (tagged "TABLE", "SQL", "PREFIX"): one statement,
    // on the system database only, with ATTACH, DETACH, PRAGMA and extension
    // loading refused. execthreadsqlcmd uses its own connection (worker threads).
    void execthreadsqlcmd(const QString& command);
    void executesqlcmd(const QString& command);
    // Worker-thread entries: the command is the info text of the one-shot thread.
    void threadedexecutethreadsqlcmd(QObject* sender);
    void threadedexecutesqlcmd(QObject* sender);
    // The statement a command runs, after the table name rewriting.
    static QString commandstatement(const QString& command, QString* fullname = nullptr);

    // Data packages. The reply text is the download reply (element 2 host:port,
    // 3 the file reference, 4 a folder the reply names, which is not used: plain
    // files go to filefolder, chosen by the local caller).
    // A stop, when given, is checked before the read and again before the
    // unpacking: a requester that went away meanwhile gets nothing written.
    void executefiledownload(const QString& reply, const QString& filefolder = QString(),
                             const std::atomic<bool>* stop = nullptr);
    // Worker-thread entry: the reply is the thread's info text.
    void threadedexecutefiledownload(QObject* sender);
    void extractdbpackage(const QByteArray& package, QString& errortxt, bool inmem, const QString& forcedprefix,
                          bool droptable, bool cleartable, const QString& filefolder, QString& packagedata);
    bool extractdbtablefromzip(const vo::zipfile::ZipReader& zip, const QString& tableprefix, const QString& tablename,
                               QString& errortxt, const QString& oldprefix, const QString& indexlist,
                               targetexportdb tabletype);

    // Message boxes (main thread). showInfoMessage closes itself after
    // fokautoclosems when autoclose is set; askyesnoMessage is true only for Yes.
    void showInfoMessage(const QString& text, ataskicons icon, bool autoclose);
    bool askyesnoMessage(const QString& text);
    // Worker-thread entries (through syncexecute): the text is the info text of
    // the hand-over. threadeddisplayinfo reads "*KDO*" + text (information,
    // kept open) or tagged "TXT", "ICON", "CLOSE".
    void threadeddisplayinfo(QObject* sender);
    void displaythreadinfo(QObject* sender);
    static void parsedisplayinfo(const QString& text, QString& message, ataskicons& icon, bool& autoclose);
    // Adds a stacked message to box; none: to the main window's box (the data
    // module's own until the shell registers one), whose click then hides the
    // clicked message.
    void DisplayInfoMessage(tstackedmessagebox* box, const QString& text);
    static QString infomessagehtml(const QString& text);
    void systemmessagesClick(tstackedmessagebox* box, int index);
    // Worker-thread entry: DisplayInfoMessage(none, the info text).
    void threadeddisplaydialog(QObject* sender);
    int fokautoclosems = 20000;
    // 1 while the yes/no dialog is shown.
    std::atomic<int> yesnotag{0};

    // Status and direction images. buildstatusimages rebuilds stdstatusimages
    // and movestatusimages from the profile's colours, then the web map icons.
    // With mapiconsinbackground the web map icons are written on a thread of
    // their own; the next buildmapstatusimages (and the module's end) waits for it.
    void buildstatusimages(const QString& webmapfolder, bool mapiconsinbackground = false);
    // Rewrites the "STDIcon" and "MoveIcon" PNGs of the web map page's folder.
    void buildmapstatusimages(const QString& webmapfolder);
    // Until then, the icons being written in the background are finished.
    void waitmapstatusimages();
    void buildgoogledirectionimages(const QString& webmapfolder);
    void addstandardstatusimage(const QString& svgtemplate, std::uint32_t colour);
    void addstandardmapstatusimage(int index, const QString& svgtemplate, std::uint32_t colour);
    // Renders the SVG into a transparent PNG of width x height; throws on failure.
    static void buildmapPNG(const QString& filepath, const QString& svg, int width, int height);
    // The heading arrow (21 x 21) and the web map's moving arrow (25 x 25).
    static QString headingsvg();
    static QString mapmovesvg();
    // The web map page's folder: the map folder + "/Google" (fwebmapfolder
    // when set); empty when there is no map folder.
    QString webmapfolder() const;
    QString fwebmapfolder;

    // Replay frame registry (main thread).
    void RegisterVideoReplayFrame(std::uint32_t assetid, QObject* frame);
    void DeRegisterVideoReplayFrame(std::uint32_t assetid);
    QObject* FindVideoReplayFrame(std::uint32_t assetid) const;

    vo::db::Database* systemdb = nullptr;
    vo::db::Query* cmdq = nullptr;
    std::atomic<bool> mapversionbusy{false};
    ttatukmapsearchobject* PosDescription = nullptr;
    std::unique_ptr<adatavideoimageengine> ImageEngine;

    // The communications engine of the log-on, set by the main window before
    // opensystemdatabase; the managers talk to the service through it.
    TClientCommsEngine* fcommsengine = nullptr;
    // The shared managers on the system database (empty when not made).
    std::unique_ptr<aassettablemanager> AssetTableManager;
    std::unique_ptr<anotificationmanager> VideoDownloadManager;
    std::unique_ptr<anotificationmanager> AlarmManager;
    std::unique_ptr<anotificationcontrol> NotifyControl;
    // The download side connection over fcommsengine, registered for the
    // package downloads while no other is.
    std::unique_ptr<acommsdownloadchannel> fdownloadchannel;

    // Map, web-map and browser file checks (see datasystem_maps.h).
    void checkmapversion(QObject* sender);
    void upgrademaps(QObject* sender);
    bool upgradeclientmaps(QObject* sender = nullptr);
    void setupwhatsnew(QObject* sender);
    // The 20 manoeuvre names in the order of googledirectionimages.
    QStringList googledirectionlist;

    // The data module's own stacked message box (information icon: image 0 of
    // PngImage32x32).
    tstackedmessagebox* systemmessages = nullptr;

    // Image lists shared by the panels (owned by the module).
    timagelist* ledimages = nullptr;
    timagelist* Pngledimages = nullptr;
    timagelist* pngledimagesold = nullptr;
    timagelist* pnglistimages = nullptr;
    timagelist* PngImage24x24 = nullptr;
    timagelist* PngImage16x32 = nullptr;
    timagelist* PngImage32x32 = nullptr;
    timagelist* PngImage16x16 = nullptr;
    timagelist* alertpngs = nullptr;
    timagelist* pngimages20x20 = nullptr;
    timagelist* videoimages = nullptr;
    timagelist* videoimages16x16 = nullptr;
    timagelist* pngimage18x16 = nullptr;
    timagelist* pngimages16x20 = nullptr;
    timagelist* dotimages = nullptr;
    timagelist* assetlistimages = nullptr;
    timagelist* pngimages20x25 = nullptr;
    timagelist* mainpageimages = nullptr;
    timagelist* PngImageList1 = nullptr;
    timagelist* googlemapfuncimages = nullptr;
    timagelist* placetypeimages = nullptr;
    timagelist* pngimages18x18 = nullptr;
    timagelist* googledirectionimages = nullptr;
    timagelist* stdstatusimages = nullptr;
    timagelist* movestatusimages = nullptr;
    timagelist* directionimages = nullptr;
    timagelist* odoimagesext = nullptr;
    timagelist* odoimages = nullptr;
    timagelist* gridvideoimages = nullptr;
    timagelist* gridimages = nullptr;
    timagelist* alertpics = nullptr;
    timagelist* global16x16 = nullptr;
    timagelist* globalledimages = nullptr;
    // The drawn list of that name (as the members above), or none.
    timagelist* imagelistnamed(const QString& name) const;
    // Menus (pop-up and bar) and page controls (pages and tab sets).
    awhitestyler popupstyler, menubarstyler, pagecontrolstyler, tabsetstyler;

    // The data folder; empty: the options' scratch folder (else the default
    // data folder).
    QString fdatafolder;
    // Today for the database file name; replaceable for tests.
    std::function<QDate()> ftoday;
    // The counter of running extractions the main window waits for (may be none).
    zqthreadcontroller* fthreadcontroller = nullptr;
    // Where failures go (default: the fault log).
    auniversalerrorwrite ferrorproc;
    // The text of a caught failure.
    static QString errortext(const std::exception& e);

private:
    // The managers on the system database, each made with its own error handler.
    void createmanagers();
    void freemanagers();
    void createcomponents();
    void createimagelists();
    void builddirectionimages();
    // The folder buildmapstatusimages is writing.
    QString fmapiconfolder;
    // One web map icon: its file and its picture.
    struct amapicon {
        QString path;
        QString svg;
    };
    std::vector<amapicon> mapstatusicons(const QString& webmapfolder) const;
    static void writemapstatusicons(const QString& webmapfolder, const std::vector<amapicon>& icons,
                                    const std::function<void(const QString&, const std::exception*)>& onerror);
    void startmapstatusimages(const QString& webmapfolder);
    std::thread fmapiconwriter;
    QString datafolder() const;
    // Drops each named table that exists; a failure is logged with failtext and
    // the walk goes on, or, with no failtext, ends the walk by raising.
    void droptables(const QStringList& names, const QString& failtext);
    void logerror(const QString& text, const std::exception* e = nullptr) const;
    QHash<std::uint32_t, QPointer<QObject>> replaystreamobjects;
};

// Shows a message box from any thread, without waiting: handed to the data
// module on the main thread.
void displayinfomsg(const QString& text, ataskicons icon, bool autoclose);

// Deletes the system databases this program made in a data folder
// ("System_" + date + ".VDB", with their journals); a folder the operator
// chose may hold other files of that ending, which stay.
void deletesystemdatabases(const QString& folder);

// Draws the status and heading pictures of the built-in colours on a thread
// of its own, so that the data module a log-on makes takes them ready instead
// of drawing them while the operator waits for the main window. Call on the
// window's thread before the log-on; the pictures of later colours are drawn
// when first built and kept as well.
void preparestatusimages();

// The data module of the running log-on.
extern Tdatasystem* datasystem;
