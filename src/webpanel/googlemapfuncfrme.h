#pragma once
// The search and route side panel of a map frame: the page buttons, the search
// box with its results (the organisation's points and areas, the live map's
// assets and the web service's places in one list by name), their filters,
// selection, details and display on the web map. The route and directions
// pages are empty here.

#include "gis/mapfrme.h"
#include "webpanel/googlemapfuncfrme_search.h"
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
    bool maprouteclick(QWidget*, double, double) override { return false; }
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

// Registers the panel with the map frames and the web address look-up of
// their map point info panel.
void registergooglemapfuncframe();
