#pragma once
// The search and route side panel of a map frame: the page buttons, the search
// box with its results (the organisation's points and areas, the live map's
// assets and the web service's places in one list by name), their filters,
// selection, details and display on the web map; the routes page with its
// route points. The directions page is empty here.

#include "gis/mapfrme.h"
#include "webpanel/googlemapfuncfrme_search.h"
#include "webservice/gen3func_routes.h"
#include "webservice/placesearchclient.h"

#include <QFrame>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;
class Tgoogleplaceframe;
class Trouteitemframe;
class Tmaptrackframe;
class agooglebillingobject;

class Tgooglemapfuncframe : public QFrame, public agooglemapfuncpanel
{
public:
    // billing null: the program's usage counter.
    explicit Tgooglemapfuncframe(QWidget* owner, agooglebillingobject* billing = nullptr);
    ~Tgooglemapfuncframe() override;

    QWidget* widget() override { return this; }
    void delayedstart() override;
    bool maprouteclick(QWidget* edit, double longitude, double latitude) override;
    void triggernavigate(const afloatpoint& point, const QString& placeid, const QString& locationtext) override;
    void triggerassetroute(std::uint32_t assetid, const QString& assetname) override;
    void directionresultreceived(const QString&) override {}
    void directionchangereceived(const QString&) override {}
    void reseteditmap() override;

    bool functionpagesChange(int index);
    void onfunctionpageschange();
    void mainsearchbtnClick();
    void mainroutebtnClick();
    void maindirectionbtnClick();
    void displayerrormessage(const QString& text);

    void clearsearchrecordlist(asearchresultrecord& set);
    void clearsearchresults();
    void closesearchpanel(Tgoogleplaceframe* row);

    // Search.
    void searchmapeditChange();
    void searchmapeditEnter();
    bool searchlistkeypress(int key);
    void searchcancelbtnClick();
    void findsearchresults();
    void searchdisplayproc();
    void searchfilterclick(agooglemapsearchtypes kind);
    void loadsearchobject(int index);
    void searchresultlistMouseWheel(int delta);
    void searchpanelclick(Tgoogleplaceframe* row);
    void searchpanelzoomclick(Tgoogleplaceframe* row);
    void oninfoframedblclick(Tgoogleplaceframe* row);
    void poicreatebtnClick();

    // Route points.
    void setuproutepage();
    Trouteitemframe* newroutepoint(int index);
    void setactiveseachobject(Trouteitemframe* row);
    void routeaddbtnClick();
    void routedelbtnClick();
    void routemoveupdown(bool up);
    void routeswapbtnClick();
    void swaproutes(int a, int b);
    void clearallroutepointsbtnClick();
    void resetroutesearchpanels();
    void resetactiveroutes();
    void zoomallroutebtnClick();
    void drawroutepoints();
    void setrouteupdownbtns();
    void displayroutemarkers();
    void updateroutemarker(Trouteitemframe* row);
    QString routemarkerentry(int index) const;
    Trouteitemframe* findnextroutepoint(bool fromend) const;
    void gotorouterobject(Trouteitemframe* row, int key);
    void triggersetfocus(Trouteitemframe* row);
    void routesearchpanelfocused(Trouteitemframe* row);
    void routesearchChange(Trouteitemframe* row);
    void routesearchkeypress(Trouteitemframe* row);
    void routepanellockchange(Trouteitemframe* row);
    void routezoompressed(Trouteitemframe* row);
    void routesearchdDnD(Trouteitemframe* row);
    void closeroutepanel(Trouteitemframe* row);
    void executeroutelocationdetails(Trouteitemframe* row);
    void geocodemapcordinates(Trouteitemframe* row);
    // Main thread: the address found for a clicked point, if it is still there.
    void geocodeanswer(Trouteitemframe* row, const afloatpoint& asked, const QString& address, const QString& placeid);
    void oninfoframerouteclick(Tgoogleplaceframe* result);
    void searchdirectionsbtnClick();
    // "Get Directions": the directions request comes with the directions page.
    void getdirectionsbtnClick() {}
    int routeindex(const Trouteitemframe* row) const;

    // Details and display on the map.
    void locationinforequest();
    void executeinfosearchdetails(Tgoogleplaceframe* row);
    void locationinfodisplay(Tgoogleplaceframe* row);
    void movelocationdisplay(Tgoogleplaceframe* row);
    void infoframemouseoverproc(Tgoogleplaceframe* row);
    void searchextensebtnClick();
    void triggerfullisplay();

    std::atomic<bool> stopping{false};
    aplacesearchclient fclient;
    asearchresultrecord searchmapresultslist;
    asearchresultrecord* activesearchresults = &searchmapresultslist;
    std::vector<Tgoogleplaceframe*> searchresults;
    std::int32_t fsearchindex = -1;
    asearchwheelgate fwheel;
    std::vector<Tgoogleplaceframe*> pendingzoomlist;
    afloatrect pendingzoomextent{200, 200, 200, 200, {}, {}};
    QString pendingmarkerarr;

    // Route points, start first and end last; the planned route and the
    // directions chosen from it.
    std::vector<Trouteitemframe*> routesearchframes;
    Trouteitemframe* focusedroutesearchpanel = nullptr;
    Trouteitemframe* fsearchowner = nullptr; // none: the search page's box
    int routepanelheight = 36;
    std::unique_ptr<arouterecordobject> routerecord;
    std::unique_ptr<arouterecordobject> directionrecord;
    // The address of a clicked route point (a test may answer in its place).
    std::function<std::optional<ageocodereply>(const afloatpoint& point)> fgeocoder;
    std::function<std::optional<adetailsreply>(const QString& placeid, const QString& token)> fdetailer;

    // Controls.
    QToolButton* mainsearchbtn = nullptr;
    QToolButton* mainroutebtn = nullptr;
    QToolButton* maindirectionbtn = nullptr;
    QStackedWidget* functionpages = nullptr;
    QWidget* searchmappanel = nullptr;
    QLineEdit* searchmapedit = nullptr;
    QToolButton* searchcancelbtn = nullptr;
    QStackedWidget* infodisplaypages = nullptr;
    QWidget* searchresultsheet = nullptr;
    QWidget* infoblanksheet = nullptr;
    QToolButton* searchassetbtn = nullptr;
    QToolButton* searchpoibtn = nullptr;
    QToolButton* searchaoibtn = nullptr;
    QToolButton* searchgooglebtn = nullptr;
    QToolButton* searchextensebtn = nullptr;
    QToolButton* poicreatebtn = nullptr;
    QWidget* selectpanels[5] = {}; // asset, POI, AOI, web, extents
    QScrollArea* searchdisplaybox = nullptr;
    QTimer* searchtrigger = nullptr;
    QWidget* routescrollbox = nullptr;
    QToolButton* getdirectionsbtn = nullptr;
    QToolButton* routeupbtn = nullptr;
    QToolButton* routedownbtn = nullptr;
    QToolButton* routeaddbtn = nullptr;
    QToolButton* routeremovebtn = nullptr;
    QToolButton* routeswapbtn = nullptr;
    QToolButton* clearallroutepointsbtn = nullptr;
    QToolButton* zoomallroutebtn = nullptr;
    QTimer* locationdisplaytrigger = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Tmaptrackframe* livemap() const;
    std::optional<afloatpoint> referencepoint() const;
    QString markerentry(Tgoogleplaceframe* row) const;
    void zoomto(const afloatrect& extent);
    void paintselectpanels();
    void websearch(const QString& text, const std::optional<afloatpoint>& reference, const afloatpoint& bias,
                   double radius, std::uint64_t serial);
    void weballdone(std::uint64_t serial, std::vector<zqplacerecord> web, const QString& token);
    void fault(const char* operation, const std::exception& e) const;
    void startoneshot(std::function<void()> work);

    QWidget* fresultsholder = nullptr;
    QVBoxLayout* fresultslayout = nullptr;
    std::vector<zqplacerecord> flocalresults;
    std::uint64_t fsearchserial = 0;
    std::uint32_t frownumber = 0;

    // The search worker: one autocomplete at a time, the newest text wins.
    std::mutex fworklock;
    std::condition_variable fworkwake;
    std::function<void()> fwork;
    std::thread fworker;
    // The details requests, each on a thread of its own.
    std::mutex fdetailslock;
    struct adetailthread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<adetailthread> fdetailthreads;
};

// The owner map sits inside a map-editing panel: its parent is a panel whose
// parent is the editing frame.
bool googlemapinsideeditpanel(const Tmapframe* map);

// Registers the panel with the map frames and the web address look-up of
// their map point info panel.
void registergooglemapfuncframe();
