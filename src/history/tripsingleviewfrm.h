#pragma once
// One item of an asset's movement history on its own: a trip from its end at
// the top to its start at the bottom, with the parked periods just after and
// just before it, or a parked period with the trips around it; below, the
// collapsible sections with the trip's stationary periods and its positions.
// The movement panel opens it over its list and steps it to other items.

#include "data/datafiles_assets.h"
#include "data/gen3func.h"
#include "data/systemnotify.h"
#include "foundation/universal.h"

#include <QScrollArea>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>

class QLabel;
class QTimer;
class QToolButton;
class QVBoxLayout;
class Ttripdblistframe;
class Ttripsummarydisplayframe;
class Tvideopickframe;
class amovementmap;
class asnapshotviewpanel;
class tassetvideobuttons;
class tflyingcontainer;
namespace vo::db {
class Database;
}

// What the view needs of the movement panel that owns it: the panel's
// snapshot scanner.
class atripviewowner
{
public:
    virtual ~atripviewowner() = default;
    virtual asnapshotviewpanel* SnapScanner() = 0;
    virtual void setSnapScanner(asnapshotviewpanel* scanner) = 0;
};

// One collapsible section of the sections bar: a header and its grid.
class ttripsection : public QWidget
{
public:
    ttripsection(const QString& name, const QString& caption, int height, QWidget* parent);
    void setcontent(QWidget* content);
    bool expanded() const { return fexpanded; }
    void setexpanded(bool on);
    // Height of the content while expanded.
    int sectionheight() const { return fheight; }
    void setsectionheight(int h);
    int headersize() const { return 21; }
    QToolButton* header = nullptr;
    // Shown, hidden, expanded or collapsed (expanded: the new state).
    std::function<void(ttripsection* s)> fonchange;
    std::function<void(ttripsection* s, bool expanded)> fonexpand;

private:
    void relayout();
    QWidget* fcontent = nullptr;
    bool fexpanded = true;
    int fheight = 0;
};

class ttripsectionsbar : public QScrollArea
{
public:
    explicit ttripsectionsbar(QWidget* parent);
    void addsection(ttripsection* s);
    int clientheight() const;
    static constexpr int sectionspace = 5;
    static constexpr int verticalspace = 2;
    std::function<void()> fonsectionschange;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* fbody = nullptr;
    QVBoxLayout* flayout = nullptr;
};

class Tsingletripviewframe : public QWidget
{
public:
    using TNotifyEvent = std::function<void(QObject* sender)>;

    explicit Tsingletripviewframe(QWidget* owner);
    ~Tsingletripviewframe() override;

    // ---- what the owner sets
    atripviewowner* fmovementowner = nullptr;
    QString ftripfileid;
    amovementobjtypes fmovementtype = motunknown;
    std::int32_t fUID = 0;
    std::uint32_t fassetid = 0;
    adevicetype fdevtype = dtnoncomms;
    amovementmap* fmap = nullptr;
    zqtripdetailsrecord ftripdetails;
    zqassetdetailsrecord fassetdetails;
    TNotifyEvent fcloseprocedure;
    TNotifyEvent fprionextprocedure;
    std::int32_t NewUID() const { return fnewUID; }

    void activatedisplay(bool limited);
    asnapshotviewpanel* getsnapscanobject() const;
    void reseteditmaps();
    void deviceconnectchange();
    void systemmessages(asystemnotifymsgid msgid, const QString& data);
    void listitemclick(QObject* row, QObject* sendobj);
    void avplaybtnClick();
    void snapshotscanbtnClick();
    void zoomtobtnClick();
    void closeview();
    void priornext(QObject* sender);
    void parkedpanelDblClick(QLabel* panel);
    void panelresizetimerTimer();
    void PanelsbarSections0Collapse();
    void PanelsbarSections0Expand();

    // The time range of an item as the view writes it.
    static QString parkedinfo(std::uint32_t start, std::uint32_t end);

    QWidget* Panel2 = nullptr;
    QLabel* assetname = nullptr;
    QToolButton* prevtripbtn = nullptr;
    QToolButton* nexttripbtn = nullptr;
    QToolButton* menubtn = nullptr;
    QToolButton* closebtn = nullptr;
    QWidget* tripdetailpanel = nullptr;
    QLabel* topparked = nullptr;
    QLabel* bottomparked = nullptr;
    Ttripsummarydisplayframe* toprow = nullptr;
    Ttripsummarydisplayframe* bottomrow = nullptr;
    QWidget* buttonpanel = nullptr;
    QToolButton* zoomtobtn = nullptr;
    tassetvideobuttons* fvideo = nullptr;
    QToolButton* avreplaybtn = nullptr;
    QToolButton* avdownloadbtn = nullptr;
    QToolButton* avplaybtn = nullptr;
    QToolButton* snapshotscanbtn = nullptr;
    QLabel* trackconnectled = nullptr;
    QLabel* videoconnectled = nullptr;
    ttripsectionsbar* Panelsbar = nullptr;
    ttripsection* tripstationarySection = nullptr;
    ttripsection* tripeventsection = nullptr;
    ttripsection* TripPositionsSection = nullptr;
    Ttripdblistframe* stationarylist = nullptr;
    Ttripdblistframe* eventslist = nullptr;
    Ttripdblistframe* positionslist = nullptr;
    tflyingcontainer* avselectcontainer = nullptr;
    QTimer* panelresizetimer = nullptr;
    QTimer* resizetimer = nullptr;
    bool frameinit = false;
    // The group behind the rows' replay and download commands.
    tassetvideobuttons* frowvideo = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildcontrols();
    void setparkedpanel(QLabel* panel, const QString& caption, std::int32_t uid, bool parkedview);
    int positionsheight(bool stationaryexpanded) const;
    void report(const char* method, const std::exception& e) const;
    vo::db::Database* database() const;

    std::atomic<bool> fstopping{false};
    std::int32_t fnewUID = 0;
    bool fregistered = false;
};
