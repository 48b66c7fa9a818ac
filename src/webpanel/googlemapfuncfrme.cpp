/*
 * Builds the map's side panel, with search, route and direction pages above a stack of result
 * sheets, and switches between them. Page changes go through functionpagesChange, which calls
 * onfunctionpageschange to clear the map's drawings and start the new page's work. Slow work runs
 * on a worker thread that takes one job at a time from fwork under fworklock, and on the threads
 * listed in fdetailthreads. The stopping flag is tested by most entry points, and the destructor
 * sets it before joining those threads. registergooglemapfuncframe makes the panel available
 * through a factory.
 */
#include "webpanel/googlemapfuncfrme.h"

#include "data/faultlog.h"
#include "foundation/notifypanelfrm.h"
#include "gis/mapfrme_services.h"
#include "tracking/MapEditWorkFrme.h"
#include "tracking/maptrackfrme.h"
#include "webpanel/googleplacefrme.h"
#include "webpanel/routeitemfrme.h"
#include "webservice/googlegeocode.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// A bar button showing caption (its hint when none), the hint as its tool tip.
QToolButton* button(QWidget* parent, QLayout* layout, const char* name, const char* hint, const char* caption = nullptr)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(QLatin1String(hint));
    b->setText(QLatin1String(caption ? caption : hint));
    b->setAutoRaise(true);
    layout->addWidget(b);
    return b;
}

// Sheets are numbered in the order they are added, starting at 0.
QWidget* sheet(QStackedWidget* pages, const char* name)
{
    auto* w = new QWidget(pages);
    w->setObjectName(QLatin1String(name));
    pages->addWidget(w);
    return w;
}

} // namespace

// Looks exactly two levels up, at the parent of the map's parent. A missing map or parent gives
// false.
bool googlemapinsideeditpanel(const Tmapframe* map)
{
    const QWidget* p = map ? map->parentWidget() : nullptr;
    const QWidget* pp = p ? p->parentWidget() : nullptr;
    return pp && dynamic_cast<const Tmapeditworkframe*>(pp);
}

Tgooglemapfuncframe::Tgooglemapfuncframe(QWidget* owner, agooglebillingobject* billing)
    : QFrame(owner), fclient(billing)
{
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    auto* panel1 = new QWidget(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    auto* pagebtns = new QHBoxLayout(panel1);
    pagebtns->setContentsMargins(2, 2, 2, 2);
    mainsearchbtn = button(panel1, pagebtns, "mainsearchbtn", "Search");
    mainroutebtn = button(panel1, pagebtns, "mainroutebtn", "Find Routes");
    maindirectionbtn = button(panel1, pagebtns, "maindirectionbtn", "Get Directions");
    pagebtns->addStretch(1);
    main->addWidget(panel1);

    // Tabs hidden: a stacked widget shows one page at a time.
    functionpages = new QStackedWidget(this);
    functionpages->setObjectName(QStringLiteral("functionpages"));
    // The order of these sheets fixes the page numbers used elsewhere: 0 search, 1 routes, 2
    // directions. Inserting a sheet before them would shift the tests on currentIndex.
    QWidget* searchsheet = sheet(functionpages, "searchsheet");
    sheet(functionpages, "routesheet");
    sheet(functionpages, "directionsheet");
    searchmappanel = new QWidget(searchsheet);
    searchmappanel->setObjectName(QStringLiteral("searchmappanel"));
    searchmappanel->setFixedHeight(39);
    auto* sl = new QVBoxLayout(searchsheet);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(searchmappanel);
    auto* searchrow = new QHBoxLayout(searchmappanel);
    searchmapedit = new QLineEdit(searchmappanel);
    searchmapedit->setObjectName(QStringLiteral("searchmapedit"));
    searchmapedit->setPlaceholderText(QStringLiteral("Search for a Location"));
    QFont f = searchmapedit->font();
    f.setPixelSize(16);
    searchmapedit->setFont(f);
    searchrow->addWidget(searchmapedit, 1);
    searchcancelbtn = button(searchmappanel, searchrow, "searchcancelbtn", "Clear Search");
    main->addWidget(functionpages);

    auto* detailspanel = new QWidget(this);
    detailspanel->setObjectName(QStringLiteral("detailspanel"));
    auto* dl = new QVBoxLayout(detailspanel);
    dl->setContentsMargins(0, 0, 0, 0);
    infodisplaypages = new QStackedWidget(detailspanel);
    infodisplaypages->setObjectName(QStringLiteral("infodisplaypages"));
    searchresultsheet = sheet(infodisplaypages, "searchresultsheet");
    sheet(infodisplaypages, "routeresultsheet");
    sheet(infodisplaypages, "directionsresultsheet");
    infoblanksheet = sheet(infodisplaypages, "infoblanksheet");
    dl->addWidget(infodisplaypages);
    main->addWidget(detailspanel, 1);

    auto* rl = new QVBoxLayout(searchresultsheet);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(0);
    auto* filterbar = new QWidget(searchresultsheet);
    auto* fl = new QHBoxLayout(filterbar);
    fl->setContentsMargins(2, 0, 2, 0);
    // Short captions: the six fit the panel's width, the hints name them in full.
    fl->setSpacing(0);
    searchassetbtn = button(filterbar, fl, "searchassetbtn", "Assets Only", "Assets");
    searchpoibtn = button(filterbar, fl, "searchpoibtn", "POI Only", "POI");
    searchaoibtn = button(filterbar, fl, "searchaoibtn", "AOI Only", "AOI");
    searchgooglebtn = button(filterbar, fl, "searchgooglebtn", "Google Only", "Places");
    searchextensebtn = button(filterbar, fl, "searchextensebtn", "Display Extents", "All");
    poicreatebtn = button(filterbar, fl, "poicreatebtn", "POI and AOI Add", "Add");
    fl->addStretch(1);
    rl->addWidget(filterbar);
    auto* strip = new QWidget(searchresultsheet);
    strip->setFixedHeight(4);
    auto* stl = new QHBoxLayout(strip);
    stl->setContentsMargins(0, 0, 0, 0);
    stl->setSpacing(0);
    const char* panelnames[5] = {"searchassetselectpanel", "searchpoiselectpanel", "searchaoiselectpanel",
                                 "searchgoogleselectpanel", "searchextentspanel"};
    // Runs in the order of the first five filter buttons, so that selectpanels[i] belongs to the
    // button at the same place: 0 assets, 1 POI, 2 AOI, 3 Google, 4 extents.
    for (int i = 0; i < 5; ++i) {
        selectpanels[i] = new QWidget(strip);
        selectpanels[i]->setObjectName(QLatin1String(panelnames[i]));
        selectpanels[i]->setAutoFillBackground(true);
        stl->addWidget(selectpanels[i]);
    }
    rl->addWidget(strip);
    searchdisplaybox = new QScrollArea(searchresultsheet);
    searchdisplaybox->setObjectName(QStringLiteral("searchdisplaybox"));
    searchdisplaybox->setWidgetResizable(true);
    // Made without a parent because the scroll area takes ownership in setWidget.
    fresultsholder = new QWidget;
    fresultslayout = new QVBoxLayout(fresultsholder);
    fresultslayout->setContentsMargins(0, 0, 0, 0);
    fresultslayout->setSpacing(5);
    // The stretch takes up spare height, so a few rows are not spread over the whole box.
    fresultslayout->addStretch(1);
    searchdisplaybox->setWidget(fresultsholder);
    rl->addWidget(searchdisplaybox, 1);
    infodisplaypages->setCurrentWidget(infoblanksheet);
    poicreatebtn->hide();
    paintselectpanels();

    // Starting a running timer begins its interval again, so a burst of starts within 500 ms leads
    // to one search, 500 ms after the last of them. The location timer works the same way.
    searchtrigger = new QTimer(this);
    searchtrigger->setSingleShot(true);
    searchtrigger->setInterval(500);
    locationdisplaytrigger = new QTimer(this);
    locationdisplaytrigger->setSingleShot(true);
    locationdisplaytrigger->setInterval(500);
    connect(searchtrigger, &QTimer::timeout, this, [this] { findsearchresults(); });
    connect(locationdisplaytrigger, &QTimer::timeout, this, [this] { locationinforequest(); });

    connect(mainsearchbtn, &QToolButton::clicked, this, [this] { mainsearchbtnClick(); });
    connect(mainroutebtn, &QToolButton::clicked, this, [this] { mainroutebtnClick(); });
    connect(maindirectionbtn, &QToolButton::clicked, this, [this] { maindirectionbtnClick(); });
    connect(searchmapedit, &QLineEdit::textChanged, this, [this] { searchmapeditChange(); });
    connect(searchcancelbtn, &QToolButton::clicked, this, [this] { searchcancelbtnClick(); });
    connect(searchassetbtn, &QToolButton::clicked, this, [this] { searchfilterclick(gmstasset); });
    connect(searchpoibtn, &QToolButton::clicked, this, [this] { searchfilterclick(gmstpoi); });
    connect(searchaoibtn, &QToolButton::clicked, this, [this] { searchfilterclick(gmstaoi); });
    connect(searchgooglebtn, &QToolButton::clicked, this, [this] { searchfilterclick(gmstgoogle); });
    connect(searchextensebtn, &QToolButton::clicked, this, [this] { searchextensebtnClick(); });
    connect(poicreatebtn, &QToolButton::clicked, this, [this] { poicreatebtnClick(); });
    // Lets this frame's eventFilter see the search box's events before the box does.
    searchmapedit->installEventFilter(this);

    // The worker sleeps until a job is in fwork or the frame is stopping. There is a single slot
    // and no queue, so a job put there before the last one was taken replaces it.
    fworker = std::thread([this] {
        std::unique_lock lock(fworklock);
        for (;;) {
            // The condition is tested before sleeping as well as after each wake, so a job set
            // early is not missed and a stray wake does nothing.
            fworkwake.wait(lock, [this] { return stopping || fwork; });
            if (stopping)
                return;
            auto work = std::move(fwork);
            // A moved-from function object may still test as set, which would make the loop run it
            // again.
            fwork = nullptr;
            // The lock is released while the job runs, so the next job can be handed over without
            // waiting for this one to end.
            lock.unlock();
            // An exception leaving a thread's function would end the program; here it is logged
            // and the worker goes on to the next job.
            try {
                work();
            } catch (const std::exception& e) {
                fault("findsearchresults", e);
            }
            lock.lock();
        }
    });
    setuproutepage();
    setupdirectionpages();
    // Comes last because the page switch uses the controls made above. Page 0 is already current,
    // but it still counts as a change the first time, through the "shown" property.
    functionpagesChange(0);
}

Tgooglemapfuncframe::~Tgooglemapfuncframe()
{
    // Stopping aborts a running request; the threads are joined before
    // anything they use goes, and their hand-offs to this frame are dropped.
    stopping = true;
    fclient.stop();
    try {
        stopdirections();
        searchtrigger->stop();
        locationdisplaytrigger->stop();
        {
            // Taking the lock after stopping is set closes a gap: the worker either has yet to
            // test the flag and will see it, or is already asleep and gets the wake below. Without
            // this the wake could fall between its test and its sleep, and join would wait
            // forever.
            std::lock_guard g(fworklock);
            fwork = nullptr;
        }
        fworkwake.notify_all();
        if (fworker.joinable())
            fworker.join();
        std::list<adetailthread> details;
        {
            std::lock_guard g(fdetailslock);
            // The list is moved out so that the joins run without fdetailslock; a thread that
            // needs the lock to finish would otherwise block them.
            details.swap(fdetailthreads);
        }
        for (adetailthread& t : details)
            if (t.thread.joinable())
                t.thread.join();
        for (Tgoogleplaceframe* row : searchresults)
            delete row;
        searchresults.clear();
        // The rows' close procedures use this frame: they run while it is whole.
        std::vector<Trouteitemframe*> rows;
        // Emptying the member first means that a close procedure which looks at routesearchframes
        // finds no half-deleted rows and cannot disturb this loop.
        rows.swap(routesearchframes);
        for (Trouteitemframe* row : rows)
            delete row;
    } catch (const std::exception& e) {
        fault("Destroy", e);
    }
}

void Tgooglemapfuncframe::fault(const char* operation, const std::exception& e) const
{
    logfaults(QStringLiteral("Tgooglemapfuncframe.") + QLatin1String(operation) + QStringLiteral(" : ")
                  + QString::fromStdString(e.what()),
              &e);
}

// Gives the keyboard to the search box or the route points, depending on the page, and then
// decides whether the add button shows. The directions page takes no focus.
void Tgooglemapfuncframe::delayedstart()
{
    try {
        if (stopping)
            return;
        if (functionpages->currentIndex() == 0)
            searchmapedit->setFocus();
        else if (functionpages->currentIndex() == 1)
            focusroutepoint();
        reseteditmap();
    } catch (const std::exception& e) {
        fault("delayedstart", e);
    }
}

void Tgooglemapfuncframe::reseteditmap()
{
    try {
        if (stopping)
            return;
        // The button shows when the map sits in an edit panel, or else when the haseditmap service
        // says so for the map's primary organisation. Without an owner map or that service it
        // stays hidden.
        bool show = googlemapinsideeditpanel(fownermap);
        if (!show && fownermap && mapframeservices().haseditmap)
            show = mapframeservices().haseditmap(std::uint32_t(fownermap->getprimaryorgid()));
        poicreatebtn->setVisible(show);
    } catch (const std::exception& e) {
        fault("reseteditmap", e);
    }
}

// Returns true only when the page was really switched and its start-up work has run. An index out
// of range, the page already shown or a stopping frame gives false.
bool Tgooglemapfuncframe::functionpagesChange(int index)
{
    try {
        if (stopping || index < 0 || index >= functionpages->count())
            return false;
        // A stacked widget starts at index 0, so comparing indexes alone would skip the first call
        // with 0. The property marks that one page has been through onfunctionpageschange.
        const bool changed = functionpages->currentIndex() != index || !functionpages->property("shown").toBool();
        functionpages->setProperty("shown", true);
        if (!changed)
            return false;
        functionpages->setCurrentIndex(index);
        onfunctionpageschange();
        return true;
    } catch (const std::exception& e) {
        fault("functionpagesChange", e);
    }
    return false;
}

void Tgooglemapfuncframe::onfunctionpageschange()
{
    try {
        if (stopping)
            return;
        const int page = functionpages->currentIndex();
        // Drawings are cleared by the page being entered: search removes routes, the route page
        // removes detail markers and the directions page removes both. This comes before the
        // page's own drawing below, which would otherwise be wiped.
        if (fownermap) {
            if (page == 0)
                fownermap->executegmcommand(QStringLiteral("clearallRoutes()"));
            else if (page == 1)
                fownermap->executegmcommand(QStringLiteral("clearalldetailmarkers()"));
            else {
                fownermap->executegmcommand(QStringLiteral("clearalldetailmarkers()"));
                fownermap->executegmcommand(QStringLiteral("clearallRoutes()"));
            }
            fownermap->setfocusedassetpaused(false);
        }
        // Passes true for the directions page and false for the others, so leaving that page
        // switches the hooks off again.
        sethookedappevents(page == 2);
        if (page == 0) {
            // The page area shrinks to its content, here 39 + 10 = 49 pixels, which leaves the
            // rest of the panel to the results.
            functionpages->setFixedHeight(searchmappanel->height() + 10);
            // The box is not visible while the constructor runs, so the first focus is left to
            // delayedstart.
            if (searchmapedit->isVisible())
                searchmapedit->setFocus();
        } else if (page == 1) {
            drawroutepoints();
            // The route points search for themselves: the search box's
            // results do not stay under them.
            focusroutepoint();
            // The other two pages send clearallRoutes() when they are entered, so an active record
            // has its routes built again on return.
            if (routerecord->Active()) {
                forceboundsreset = false;
                setroutesbuild();
            }
        } else {
            functionpages->setFixedHeight(directionsinfopanel->height() + 20);
            // An active request is built again because its drawing was cleared above; without one,
            // only the display is brought up to date.
            if (directionrecord->Active()) {
                forceboundsreset = false;
                setdirectionsbuild();
            } else {
                directiondisplayproc();
            }
        }
    } catch (const std::exception& e) {
        fault("onfunctionpageschange", e);
    }
}

void Tgooglemapfuncframe::mainsearchbtnClick()
{
    functionpagesChange(0);
}

void Tgooglemapfuncframe::mainroutebtnClick()
{
    // Inside an edit panel the click does nothing, which leaves the search page as the only one
    // its button can reach. The directions button follows the same rule.
    if (!googlemapinsideeditpanel(fownermap))
        functionpagesChange(1);
}

void Tgooglemapfuncframe::maindirectionbtnClick()
{
    if (!googlemapinsideeditpanel(fownermap))
        functionpagesChange(2);
}

void Tgooglemapfuncframe::displayerrormessage(const QString& text)
{
    try {
        if (!stopping)
            showmsgwindow(this, ncterror, msgwindowplaintext(text), {});
    } catch (const std::exception& e) {
        fault("displayerrormessage", e);
    }
}

// The live tracking map whose map the owner map is; the live map keeps its
// map inside panels of its own, so it is looked for among the ancestors.
Tmaptrackframe* Tgooglemapfuncframe::livemap() const
{
    // The nearest live ancestor decides: if its map is another one, the walk stops and the result
    // is null instead of looking further up.
    for (QWidget* w = fownermap ? fownermap->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* live = dynamic_cast<Tmaptrackframe*>(w))
            return live->Map() == fownermap ? live : nullptr;
    return nullptr;
}

// Only asset rows follow live positions, so others return early. The subscription is named by the
// item id together with this row and its posrecordupdate method, so other rows showing the same
// asset are left alone. Without a live map there is nothing to remove.
void Tgooglemapfuncframe::closesearchpanel(Tgoogleplaceframe* row)
{
    try {
        if (stopping || !row || row->placerecord().placetype != gmstasset)
            return;
        if (Tmaptrackframe* live = livemap())
            live->deregisterAssetSearchPosition(row->placerecord().itemid,
                                                positionsubscription(row, &Tgoogleplaceframe::posrecordupdate));
    } catch (const std::exception& e) {
        fault("closesearchpanel", e);
    }
}

// Must run before a map asks for its panel or for an address, because it fills in both the factory
// and the geocode service.
void registergooglemapfuncframe()
{
    registergooglemapfuncpanel(
        [](QWidget* owner) -> std::unique_ptr<agooglemapfuncpanel> { return std::make_unique<Tgooglemapfuncframe>(owner); });
    // Both outputs are overwritten from a fresh result on each call, so a caller must not count on
    // earlier values being kept when a lookup finds nothing.
    mapframeservices().googlegeocode = [](const afloatpoint& point, QString& address, QString& placeid) {
        agooglegeocoderesult result;
        googlegeocode(point, result);
        address = result.textlocation;
        placeid = result.placeid;
    };
}
