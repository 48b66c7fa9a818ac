#pragma once
// The report viewer: a contents tree of a report package's reports and files,
// prepared pages (PDF) with print, find, zoom and PDF export, a spreadsheet
// page for Excel and CSV files, a designer page that shows our own report
// structures rendered, the exchange of structures with the service, and the
// printable map report.

#include "data/aliveguard.h"
#include "platform/reportengine/reportengine.h"
#include "reports/reportfunc.h"
#include "reports/reportpackage.h"
#include "shell/shellpanels.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QBuffer;
class QLabel;
class QMenu;
class QPdfDocument;
class QPdfSearchModel;
class QPdfView;
class QListWidget;
class QLineEdit;
class QSpinBox;
class QStackedWidget;
class QTableView;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QHBoxLayout;
class QCheckBox;
class TClientCommsEngine;
class Tbusywindow;
class Tsmallspinner;
class zqClientRequestObject;
class treportdatasetmodel;
namespace vo::db {
class Query;
}

enum areportviewpage : int { rvpviewer = 0, rvpspreadsheet = 1, rvpdesigner = 2, rvpdatagrid = 3, rvpblank = 4 };

class QPrinter;

class TReportViewerFrame : public QWidget, public areportviewframe
{
public:
    explicit TReportViewerFrame(QWidget* owner, TClientCommsEngine* engine = nullptr);
    ~TReportViewerFrame() override;

    QWidget* widget() override { return this; }
    bool loadreportfile(const QString& file) override;
    void PreCloseProcedure(QObject* sender) override;

    void loadreportnode(QTreeWidgetItem* node);
    void triggerfirstreportnode();
    void LoadReportVariables1Click();
    void setstatussizes();
    void dropdbdata();
    void buildmainmenu(QMenu* menu);
    void reportpagesChange();
    void setactivepage(int page);

    // Preview commands.
    void zoomin();
    void zoomout();
    void setzoom(double factor);
    void setzoommode(int mode); // 1 page width, 2 whole page
    QString zoomcaption() const;
    // A typed page number: held between 1 and the page count.
    int pagespinvalue(int typed);
    void gotopage(int page);
    int pagecount() const;
    void printClick();
    // The pages from and to (from 1) on the printer, each on paper of its own size.
    bool printpages(QPrinter& printer, int from, int to);
    void findClick(const QString& text);
    void thumbnailsClick();
    // False with the reason, for the operator, when nothing was written.
    bool exporttopdf(const QString& path, QString* why = nullptr);

    // Menus.
    void savereportfileClick();
    void openreportfileClick();
    void openfile(const QString& file);
    void saveexcelfileClick() { savegridfile(rtxls); }
    void savecsvfileClick() { savegridfile(rtcsv); }
    bool savegridfile(int kind, const QString& chosen = QString());

    // Structures.
    void UploadreportstructureClick(int reportnumber);
    void uploadtoserverClick() { UploadreportstructureClick(currreptype); }
    void DownloadreportstructureClick(int reportnumber);
    void threadedprocessdownload(const QString& reply);
    QMenu* downloadmenu() const { return fdownloadmenu; }
    QMenu* uploadasmenu() const { return fuploadasmenu; }

    // The begin-document step of a shown map: its picture and layout.
    void fsreportBeginDoc();

    void processrequestmessage(const QString& reply);
    void requesttimeoutproc(zqClientRequestObject* sender);
    void requestcommscancel(zqClientRequestObject* sender);
    void requestscompleted(zqClientRequestObject* sender);

    // ---- fields
    std::atomic<bool> fstopping{false};
    zqClientRequestObject* requestcomms = nullptr;
    // The channel's procedures reach the panel only through this guard: they run
    // on the channel's threads, and when the program closes down the channel is
    // left to the engine and outlives the panel.
    std::shared_ptr<aliveguard> falive = std::make_shared<aliveguard>();
    QMenu* fmainmenu = nullptr;
    int lastpopupclone = -1;
    QString commsTextData;
    QString reportprefix;
    QString reportdbname;
    QTreeWidgetItem* activeNode = nullptr;
    int currreptype = frtunknown;
    QString reportfile;
    QString reportuser, reportorg;
    TDateTime reportdate = 0, repreqstart = 0, repreqend = 0;
    QString repcomment;
    int reportmeasureformat = 0;
    QByteArray reportmemstream;
    QString reportuserdata;
    bool fcurrentkeepreportfile = false;
    QString reportfileprefix;
    std::int64_t lastgridreport = -1;
    // The report structure in the engine, and its data.
    vo::reportengine::Template freport;
    bool freportloaded = false;
    bool fbegindocattached = false;

    // Scratch files go here (the options' temporary-files folder by default).
    QString ftmpfolder;
    // The local structures' folder (the options' map folder + "/Google" by default).
    QString fstructurefolder;
    std::uint16_t freportkey = 0;
    bool fdeveloper = false;
    std::uint32_t responsetimeout = 60000;
    int busytimeout = 90000;
    std::uint32_t sidetimeout = 10000;
    Tbusywindow* fbusywindow = nullptr;
    // Popups (kind, text); showmsgwindow by default.
    std::function<void(int kind, const QString& text)> fmessage;
    // File dialogs (save, filter, default name) -> path; empty: cancelled.
    std::function<QString(bool save, const QString& filter, const QString& name)> fchoosefile;
    // Stands in for the print dialog: sets the printer up and the pages; false cancels.
    std::function<bool(QPrinter& printer, int& from, int& to)> fprintsetup;
    // Sends a message in place of the request channel (tests).
    std::function<bool(const QString&)> fsendhook;
    // Side transfers in place of the communications engine (tests).
    std::function<bool(const QString& server, const QByteArray& data, QString& name)> fuploadhook;
    std::function<bool(const QString& server, const QString& file, QByteArray& data)> fdownloadhook;
    // Runs the modal busy window (tests replace it).
    std::function<int(int timeoutms)> fbusyhook;
    // Held Ctrl key (tests replace it).
    std::function<bool()> fctrlhook;
    // The contents panel's focus timer intervals.
    int ffocusshort = 300, ffocuslong = 1000, ffocusexpand = 2000;

    // ---- controls
    QWidget* menustrip = nullptr;
    QHBoxLayout* menustriplayout = nullptr;
    QMenu* reportmenu = nullptr;
    QMenu* designmenu = nullptr;
    QMenu* spreadsheetmenu = nullptr;
    QMenu* popupmenu = nullptr;
    QAction* openeditoritem = nullptr;
    QAction* saveexcelitem = nullptr;
    QAction* savecsvitem = nullptr;
    QWidget* statusstrip = nullptr;
    QToolButton* selectionbtn = nullptr;
    QLabel* kindimage = nullptr;
    QLabel* reqdatelabel = nullptr;
    QLabel* namelabel = nullptr;
    QLabel* userlabel = nullptr;
    QLabel* dateslabel = nullptr;
    QLabel* pageslabel = nullptr;
    QCheckBox* designtoggle = nullptr;
    QLabel* reportnolabel = nullptr;
    QStackedWidget* reportpages = nullptr;
    QPdfView* preview = nullptr;
    QPdfDocument* document = nullptr;
    QPdfSearchModel* searchmodel = nullptr;
    QToolButton* zoombtn = nullptr;
    QSpinBox* pagespin = nullptr;
    QLineEdit* findedit = nullptr;
    QListWidget* thumbnails = nullptr;
    QTableView* displaygrid = nullptr;
    treportgridmodel* gridmodel = nullptr;
    QPdfView* designview = nullptr;
    QPdfDocument* designdocument = nullptr;
    QTableView* datagrid = nullptr;
    treportdatasetmodel* datamodel = nullptr;
    vo::db::Query* reportdb = nullptr;
    QWidget* sidepanel = nullptr;
    QTreeWidget* contentstree = nullptr;
    QTimer* focustimer = nullptr;
    Tsmallspinner* mainspinner = nullptr;

    // The node records behind the tree items.
    const tRepData* nodedata(QTreeWidgetItem* item) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildcontrols();
    void buildmenus();
    void builddesignmenus();
    void showdocument(const QByteArray& pdf);
    void showdesign();
    // The report's data rows as the engine fills its data band with them.
    vo::reportengine::Table designtable() const;
    void fillgrid(const QString& path, int kind);
    QString scratchname(int reportno) const;
    void message(int kind, const QString& text);
    int runbusy(int timeoutms);
    bool send(const QString& text);
    void endbusy(bool ok);
    void report(const char* handler, const std::exception& e);
    QString structurefile(int reportnumber) const;
    void contentsfocus(QTreeWidgetItem* item);

    TClientCommsEngine* fengine = nullptr;
    std::vector<tRepData> fnodes;
    std::unique_ptr<QBuffer> fdocbuffer;
    QByteArray fdocbytes;
    QByteArray fdesignbytes;
    std::unique_ptr<QBuffer> fdesignbuffer;
    QMenu* fdownloadmenu = nullptr;
    QMenu* fuploadasmenu = nullptr;
    int fshownpage = rvpblank;
};

// Builds the printable map report of the picture; returns the package's path,
// "" when the operator cancelled, or "ERROR" + the message.
QString BuildMapReport(QWidget* owner, const QImage& picture, const QString& comment, bool structureform);
// The dialog step of the map report (tests replace it): false when cancelled.
extern std::function<bool(QWidget* owner, QString& title, QString& description)> mapreportdialog;
// The engine's picture layout: portrait with a 24.3 cm band when the picture is
// narrower than high, else landscape with 15.6 cm.
void setmapreportlayout(vo::reportengine::Template& t, int width, int height);

void registerreportviewerframe();
