#pragma once
// The search and route side panel of a map frame: the page buttons, the search
// box with its results (the organisation's points and areas, the live map's
// assets and the web service's places in one list by name), their filters,
// selection, details and display on the web map; the routes page with its
// route points, the alternative routes the directions request gives for them,
// and the directions page with the steps of the chosen route and the
// monitoring of the assets along it.

#include "gis/mapfrme.h"
#include "webpanel/googlemapfuncfrme_search.h"
#include "webservice/gen3func_routes.h"
#include "webservice/placesearchclient.h"

#include <QFrame>
#include <QPointer>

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
class QLabel;
class Tdirectiondisplayframe;
class Tgoogleplaceframe;
class Tmapinfoframe;
class Troutedisplayframe;
class Tsmallspinner;
struct auipositionrecord;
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
    void directionresultreceived(const QString& data) override;
    void directionchangereceived(const QString& data) override;
    void reseteditmap() override;

    bool functionpagesChange(int index);
    void onfunctionpageschange();
    void mainsearchbtnClick();
    void mainroutebtnClick();
    void maindirectionbtnClick();
    // Shows text in a message popup, as text (a service's status is no markup).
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
    // The focus back to the active owner's box: the search box or the route point's.
    void seteditfocus();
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
    // The first route point that needs input (else the first) takes the focus
    // and becomes the active search owner.
    void focusroutepoint();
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
    // Directions and the alternative routes.
    void getdirectionsbtnClick();
    void getdirectionsweb();
    // The web service request of the request points (origin first); serial
    // names the request, so that an answer to an older one is dropped.
    void getdirections(std::vector<afloatpoint> points, std::uint64_t serial);
    void getdirectionscompleted(std::uint64_t serial, const QString& status, const QString& json);
    void setroutesbuild();
    void routesdisplayproc();
    void clearrouteresults();
    void setselectedroute(std::int32_t index);
    void swapdirections();
    void onroutepanelclick(Troutedisplayframe* row);
    void onroutepaneldblclick(Troutedisplayframe* row);
    void onroutepanelrouteclick(Troutedisplayframe* row);
    // A text (a name, the display JSON) as the inside of a page script's
    // quoted string argument.
    static QString pagestringliteral(const QString& text);

    // The directions page.
    enum adirectionzoomtype : std::uint8_t { dztfull = 0, dztpoint = 1 };
    void setdirectionsbuild();
    void directiondisplayproc();
    void cleardirectionresults();
    void resetdirectionpanels();
    void setmapcurrentstep(Tdirectiondisplayframe* row, bool toggle);
    void gotodisplaypanel(int key);
    void updatedirectionssearchscrollbar();
    void directionsmissingicon(Tdirectiondisplayframe* row);
    void ondirectionspanelclick(Tdirectiondisplayframe* row);
    void ondirectionspaneldblclick(Tdirectiondisplayframe* row);
    void ondirectionsicondblclick(Tdirectiondisplayframe* row);
    void ondirectionsframeresize(Tdirectiondisplayframe* row);
    void directionscancelbtnClick();
    // The application's events while the directions page shows; true: handled.
    bool appeventsMessage(QObject* watched, QEvent* event);
    void sethookedappevents(bool on);

    // Monitoring of the assets of the chosen route.
    void registerdirectionassetpositions(arouterecordobject* record);
    void deregisterdirectionassetpositions(arouterecordobject* record);
    void routedisplaychanged(arouterecordobject* record);
    void routedisplaytriggered();
    // Tracking map's worker thread: a position of the assigned asset or of a
    // route asset, handed to the main thread.
    void directionassetposition(const auipositionrecord& record);
    void directionwaypointposition(const auipositionrecord& record);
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
    bool forceboundsreset = false;
    std::vector<Troutedisplayframe*> routeresults;
    std::vector<Tdirectiondisplayframe*> directionresults;
    std::int32_t fcurrentstepid = -1;
    adirectionzoomtype fdirectionzoomtype = dztfull;
    Tmapinfoframe* fdirectioninfoframe = nullptr;
    int directionpaneldefheight = 60;
    // Web service directions instead of the page's (a test sets it).
    std::function<bool()> fusewebservicedirections;
    // Web service answers that reached the main thread, stored or dropped.
    int fdirectionanswers = 0;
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
    Tsmallspinner* mainspinner = nullptr;
    QWidget* routeresultsheet = nullptr;
    QScrollArea* routedisplaybox = nullptr;
    QWidget* directionsresultsheet = nullptr;
    QScrollArea* directionsdisplaybox = nullptr;
    QToolButton* directionscancelbtn = nullptr;
    QWidget* directionsinfopanel = nullptr;
    QStackedWidget* directionrouteinfopages = nullptr;
    QWidget* directionroutedirectionsheet = nullptr;
    QWidget* directionroutefollowassetsheet = nullptr;
    QLabel* directionsroutename = nullptr;
    QLabel* directionsroutetime = nullptr;
    QLabel* directionsroutedistance = nullptr;
    QLabel* directionsrouteeta = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Tmaptrackframe* livemap() const;
    std::optional<afloatpoint> referencepoint() const;
    QString markerentry(Tgoogleplaceframe* row) const;
    void zoomto(const afloatrect& extent);
    void paintselectpanels();
    // The owner that asked: a route point row, or none for the search box.
    struct asearchasker
    {
        bool routepoint = false;
        QPointer<Trouteitemframe> row;
    };
    asearchresultrecord* askersresults(const asearchasker& asker) const;
    void websearch(const QString& text, const std::optional<afloatpoint>& reference, const afloatpoint& bias,
                   double radius, std::uint64_t serial, const asearchasker& asker, std::vector<zqplacerecord> local);
    void weballdone(std::uint64_t serial, const asearchasker& asker, const std::vector<zqplacerecord>& local,
                    std::vector<zqplacerecord> web);
    void fault(const char* operation, const std::exception& e) const;
    void startoneshot(std::function<void()> work);
    void setupdirectionpages();
    void stopdirections();
    void pagecall(const QString& script);
    QString zoomscript(const afloatrect& r) const;
    bool mapownsfocus() const;
    // The directions request of the web service: its number, and whether the
    // route points changed since (then its answer is dropped).
    std::uint64_t fdirectionserial = 0;
    bool fhooked = false;
    bool froutedisplaypending = false;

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
