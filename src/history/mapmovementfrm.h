#pragma once
// The movement panel: the movement history of one asset out of one movement
// package, newest first, one painted row per item; the trips of the shown day
// drawn on the movements map in their own colours; day-by-day browsing; the
// connection lights of the asset's devices; and the two workers that fill in
// location descriptions and status texts.

#include "data/datafiles_assets.h"
#include "data/systemnotify.h"
#include "foundation/GISFunc.h"
#include "foundation/UIntList.h"
#include "history/mapmovementfrm_workers.h"
#include "history/movementmap.h"
#include "history/tripsingleviewfrm.h"
#include "shell/shellpanels.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class QIODevice;
class QLabel;
class QListWidget;
class QScrollBar;
class QStackedWidget;
class QTimer;
class QToolButton;
class Tmaptrackframe;
class Ttripsummarydisplayframe;
class tassetvideobuttons;
class tflyingcontainer;
class zqlistcontrolobj;
class zqlistitem;
namespace vo::db {
class Query;
}

class Tmapmovementframe : public QWidget, public amovementpanel, public atripviewowner
{
public:
    explicit Tmapmovementframe(QWidget* owner);
    ~Tmapmovementframe() override;

    QWidget* widget() override { return this; }
    void settablenames(const QString& prefix) override;
    void setassets(const QString& assets) override;
    void settrackdates(bool value) override;
    void activatedisplay(bool fexisting) override;
    void triggerfocusedmessage() override;
    void focuseprocedure() override;

    void systemmessages(asystemnotifymsgid msgid, const QString& data);
    void opendbtables();
    void deviceconnectchange();
    void stopdisplaybtnClick();
    void prevdatebtnClick();
    void nextdatebtnClick();
    void dateselectpanelClick();
    // The date list's choice (row of the list).
    void datelistchoose(int row);
    void popupformClose();

    // ---- the rows' actions and the single trip view
    void listlistClick(QObject* sender);
    void listlistdblClick(QObject* sender);
    void listlistLongClick(QObject* sender);
    void listitemclick(QObject* sender, QObject* sendobj);
    void activeatetripdisplay(Ttripsummarydisplayframe* row);
    void activeatetripdisplayclose();
    void tripdisplaypriornext(QObject* sender);
    void editmapchange(const QString& data);
    // ---- stored-video changes (bus message 23) and the exports
    void storedvideochange(const QString& data);
    void exporttriptocsvfile();
    static void writelntocsvfile(const QString& text, QIODevice& file);
    QString csvfilename() const;
    void exporttrippoints(const QString& data);
    // ---- the snapshot scanner opened by the trip view for this panel
    asnapshotviewpanel* SnapScanner() override;
    void setSnapScanner(asnapshotviewpanel* scanner) override;

    Tsingletripviewframe* tripdisplayframe = nullptr;
    // The group behind the rows' replay and download commands.
    tassetvideobuttons* frowvideo = nullptr;
    // Replaceable for tests: the logged-on user's id and the log files folder.
    std::function<std::uint32_t()> fuserid;
    QString flogfolder;

    // ---- state the owners and tests read
    QString htableref;
    QString delhtableref;
    QString hassets;
    bool htrackdates = false;
    int activepage = 99;
    std::uint32_t activetripdate = 0;
    bool displaystops = false;
    std::uint32_t activeassetid = 0;
    adevicetype activedevtype = dtnoncomms;
    zqassetdetailsrecord assetdetails;
    bool videodevconnected = false;
    bool frameactivated = false;
    TIntList assetlist;
    TIntList visibletrips;
    TIntList parkedlist;
    QHash<std::int32_t, std::uint32_t> colorlist;
    QSize summaryframesize;

    QToolButton* prevdatebtn = nullptr;
    QToolButton* nextdatebtn = nullptr;
    QLabel* dateselectpanel = nullptr;
    QToolButton* stopdisplaybtn = nullptr;
    QStackedWidget* movementpages = nullptr;
    QWidget* listpanel = nullptr;
    QScrollBar* listscrollbar = nullptr;
    QWidget* buttonpanel = nullptr;
    QLabel* trackconnectled = nullptr;
    QLabel* videoconnectled = nullptr;
    QWidget* fullassetdisplaypanel = nullptr;
    tflyingcontainer* popupform = nullptr;
    QListWidget* datelist = nullptr;
    QTimer* displayrefresh = nullptr;
    QTimer* frameresizetimer = nullptr;
    vo::db::Query* dbq = nullptr;
    zqlistcontrolobj* listcontroller = nullptr;

    // The map the panel draws on: the docking frame's movements map unless a
    // test gives its own.
    void setmovementmap(amovementmap* map) { ftestmap = map; }
    amovementmap* movementmap();
    // The workers' inputs and flags.
    tmovementworkers& workers() { return fworkers; }
    // The list rows, in list order (the visible ones).
    QList<Ttripsummarydisplayframe*> rows() const;
    // The temporary files folder of the package files (the options' one by default).
    QString ftmpfolder;
    // Glyph shown on the stops button.
    int stopglyph() const { return fstopglyph; }
    // Waits until the workers of the last activation have ended and their
    // threads are gone.
    void waitforworkers();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildcontrols();
    void buildlistObject(zqlistitem* item);
    void OnDestoryListItem(QWidget* control);
    void OnPaintObject(zqlistitem* item);
    bool listResizeValidate();
    QString assetmapinfo() const;
    void startworkers();
    // Whether the package's positions table has a row.
    bool hasanyposition() const;
    void postinfopanel(asystemnotifymsgid msgid, bool withregister);
    void showdate();
    void report(const char* method, const std::exception& e) const;
    QString tmpfolder() const;

    std::atomic<bool> fstopping{false};
    tmovementworkers fworkers;
    // Threads of their own, joined by waitforworkers: when it returns they
    // are gone, with all they held.
    std::thread flocationworker;
    std::thread fstatusworker;
    amovementmap* ftestmap = nullptr;
    std::unique_ptr<amovementmap> fmapadapter;
    QPointer<QWidget> fadaptedmap;
    int fcolourcounter = 0;
    int fstopglyph = 21;
    TDateTime focustime = 0;
    bool fregistered = false;
    // The trip the point export takes; nothing makes a trip active.
    std::int32_t factivetripuid = -1;
    asnapshotviewpanel* fsnapviewframe = nullptr;
    QPointer<QWidget> fsnapwidget;
    bool showtripitem(bool parked, std::int32_t target);
};

// Registers the panel's factory with the shell.
void registermapmovementframe();
