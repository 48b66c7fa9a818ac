// The side panel's search run, result rows, selection, details and their
// display on the web map.
#include "webpanel/googlemapfuncfrme.h"

#include "data/faultlog.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "gis/mapfrme_services.h"
#include "tracking/MapEditWorkFrme.h"
#include "tracking/maptrackfrme.h"
#include "webpanel/googleplacefrme.h"
#include "webpanel/routeitemfrme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

const QColor kwhite(255, 255, 255);
// Marks the filter in force or the switched-on full list; kwhite stands for the panels that are
// off.
const QColor kactive(166, 202, 240);

// Changes one role in a copy of the widget's palette, so its other colours stay. Qt fills a
// widget's background from the Window role when autoFillBackground is set.
void paintpanel(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
}

// QString::number writes a dot whatever the locale, which a script argument needs; a locale comma
// would split one coordinate into two arguments. 13.4 becomes "13.40000".
QString fixed5(double v)
{
    return QString::number(v, 'f', 5);
}

// Adds the same margin of 250 on each side. A rectangle made from one point has no size of its
// own, so without the margin there would be no area to show.
afloatrect around(const afloatrect& r)
{
    return increaseextents(r, TRect{250, 250, 250, 250});
}

afloatrect pointrect(const afloatpoint& p)
{
    return setfloatrect(p.x, p.y, p.x, p.y);
}

} // namespace

// Repaints the five selector panels from the active result record, so it must run again whenever
// that record or its filter changes. Panels 0 to 3 stand for the result kinds, and at most one of
// them is lit, the lowest kind in the filter; panel 4 shows the full-list switch on its own.
void Tgooglemapfuncframe::paintselectpanels()
{
    const int lowest = lowestfilterkind(activesearchresults->filter);
    for (int i = 0; i < 4; ++i)
        paintpanel(selectpanels[i], i == lowest ? kactive : kwhite);
    paintpanel(selectpanels[4], activesearchresults->fulllistdisplay ? kactive : kwhite);
}

// Puts one owner's record back to its start state; the rows on screen are left to
// clearsearchresults. Setting searchserial to 0 makes weballdone drop a web answer still on its
// way, because the serials no longer match. The panels are painted from the active record, which
// need not be the one passed in.
void Tgooglemapfuncframe::clearsearchrecordlist(asearchresultrecord& set)
{
    set.lastsearchtext.clear();
    set.resultlist.clear();
    set.filter = 0;
    set.selectindex = -1;
    set.fulllistdisplay = false;
    set.searchserial = 0;
    paintselectpanels();
}

// Takes the rows and their traces on the map away but leaves the result record alone, so
// searchdisplayproc can call this first and then rebuild from the same record. Rows are deleted at
// once, so code running inside a row's own click handling has to queue anything that may lead
// here.
void Tgooglemapfuncframe::clearsearchresults()
{
    try {
        if (fownermap) {
            fownermap->executegmcommand(QStringLiteral("clearalldetailmarkers()"));
            fownermap->setfocusedassetpaused(false);
            // Takes out the assets that locationinfodisplay put on the cluster list for a selected
            // row.
            fownermap->clearclusterlist();
        }
        // The index and the pending list refer to the rows deleted below, so both are emptied
        // first; pendingzoomlist would otherwise hold dangling pointers.
        fsearchindex = -1;
        pendingzoomlist.clear();
        for (Tgoogleplaceframe* row : searchresults)
            delete row;
        searchresults.clear();
        infodisplaypages->setCurrentWidget(infoblanksheet);
    } catch (const std::exception& e) {
        fault("clearsearchresults", e);
    }
}

bool Tgooglemapfuncframe::eventFilter(QObject* watched, QEvent* event)
{
    // The application's events while the directions page shows.
    if (fhooked && appeventsMessage(watched, event))
        return true;
    // A route point's box scrolls the result list it searched for.
    if (event->type() == QEvent::Wheel && !stopping && dynamic_cast<trouteedit*>(watched)) {
        // Sent to the result list instead of the box, and swallowed so that no parent scrolls as
        // well. angleDelta is given in eighths of a degree, so one notch of a common mouse wheel
        // is 120.
        searchresultlistMouseWheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
        return true;
    }
    // Focus events are acted on but passed along, since the line edit needs them for its cursor.
    // Wheel turns, Escape and the arrow keys Up and Down are consumed here; other keys go on to
    // the box as typing.
    if (watched == searchmapedit && !stopping) {
        if (event->type() == QEvent::FocusIn)
            searchmapeditEnter();
        else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape) {
                searchmapedit->clear();
                return true;
            }
            if (searchlistkeypress(key))
                return true;
        } else if (event->type() == QEvent::Wheel) {
            searchresultlistMouseWheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Typing in the box takes the search back from a route point. The rows on screen still come from
// the earlier search, so the selection index is dropped before the new one is due.
void Tgooglemapfuncframe::searchmapeditChange()
{
    if (stopping)
        return;
    fsearchindex = -1;
    setactiveseachobject(nullptr);
    searchtrigger->start(); // 500 ms after the last change
}

// The "owner" property remembers that the box already holds the search, so getting the focus back
// does not search again. setactiveseachobject resets it when a route point takes over, and the
// next focus then brings the box's own results back.
void Tgooglemapfuncframe::searchmapeditEnter()
{
    if (stopping || searchmapedit->property("owner").toBool())
        return;
    setactiveseachobject(nullptr);
    searchmapedit->setProperty("owner", true);
    if (searchmapedit->text().isEmpty()) {
        clearsearchrecordlist(searchmapresultslist);
        clearsearchresults();
    } else {
        // The search runs right now, so a start still pending from typing is cancelled; the same
        // text would otherwise be searched twice.
        searchtrigger->stop();
        findsearchresults();
    }
}

// Returns true for Up and Down even when the selection cannot move, so the caller swallows the key
// at either end of the list. With three rows and index 2, Down gives 3 < 3, which is false, and
// nothing moves; with no selection (-1), Down picks row 0 and Up does nothing.
bool Tgooglemapfuncframe::searchlistkeypress(int key)
{
    if (key != Qt::Key_Up && key != Qt::Key_Down)
        return false;
    const int count = int(searchresults.size());
    if (key == Qt::Key_Up && fsearchindex - 1 >= 0)
        loadsearchobject(fsearchindex - 1);
    else if (key == Qt::Key_Down && fsearchindex + 1 < count)
        loadsearchobject(fsearchindex + 1);
    return true;
}

void Tgooglemapfuncframe::searchcancelbtnClick()
{
    searchmapedit->clear();
    searchmapedit->setFocus();
}

// Gives the position of the asset the map follows, and only when both the position and its record
// are marked valid. An empty result tells findsearchresults to use the middle of the map instead.
std::optional<afloatpoint> Tgooglemapfuncframe::referencepoint() const
{
    if (fownermap && fownermap->ffocusedasset != 0 && fownermap->ffollowposdata.posvalid
        && fownermap->ffollowposdata.posrecordvalid)
        return afloatpoint{fownermap->ffollowposdata.longitude, fownermap->ffollowposdata.latitude};
    return std::nullopt;
}

// Searches in two steps: local matches are read and shown at once, then the web part goes to the
// worker thread and comes back through weballdone. The text and the record both come from the
// active owner, which is either a route point or the search box.
void Tgooglemapfuncframe::findsearchresults()
{
    try {
        if (stopping)
            return;
        const QString text = fsearchowner ? fsearchowner->SearchText() : searchmapedit->text();
        asearchresultrecord& set = *activesearchresults;
        // When beginsearch finds no new search to do, the record is shown as it stands and no
        // serial is used up.
        if (!beginsearch(set, text)) {
            searchdisplayproc();
            return;
        }
        // The serial goes both into the record and along with the web job. A later search through
        // the same record overwrites it, which makes the earlier answer recognisable as outdated.
        const std::uint64_t serial = ++fsearchserial;
        set.searchserial = serial;
        // Remembers who asked, because the active owner may change before the answer arrives. The
        // routepoint flag is kept apart from the row so that a null row is not mistaken for the
        // search box; see askersresults.
        asearchasker asker;
        asker.routepoint = fsearchowner != nullptr;
        asker.row = fsearchowner;
        // The local sources switch their layers while they read: the main thread reads them.
        const asearchquery q = parsesearchtext(text);
        const auto reference = referencepoint();
        asearchsources sources;
        if (fownermap) {
            QPointer<Tmapframe> map = fownermap;
            sources.poi = [map](std::vector<zqtextsearchrecord>& l, const QStringList& w) {
                if (map)
                    map->populatePOISearchList(l, w);
            };
            sources.aoi = [map](std::vector<zqtextsearchrecord>& l, const QStringList& w) {
                if (map)
                    map->populateAOISearchList(l, w);
            };
            // Asset search needs a live map; without one this source stays unset and the other two
            // still run.
            if (Tmaptrackframe* live = livemap())
                sources.assets = [live](QList<zqtextsearchrecord>& l, const QStringList& w) {
                    live->populateAssetSearchList(l, w);
                };
        }
        // Has its own handler so that a failing local source costs only the local matches; the web
        // search below still goes ahead.
        try {
            flocalresults = findlocalitems(q, sources, reference);
        } catch (const std::exception& e) {
            flocalresults.clear();
            logfaults(QStringLiteral("finditemsclick : ") + QString::fromStdString(e.what()), &e);
        }
        set.resultlist = mergesearchitems(flocalresults, {});
        searchdisplayproc();
        if (q.web) {
            // The centre for the web search is the followed asset if there is one, otherwise the
            // middle of the visible map. 200 lies outside the range of longitude and latitude and
            // remains only when there is no map at all, in which case the radius stays 0 too.
            afloatpoint bias = reference.value_or(afloatpoint{200, 200});
            double radius = 0;
            if (fownermap) {
                if (!reference)
                    bias = getcenterofrect(fownermap->fliveextents);
                radius = calcmaxrectdistance(fownermap->fliveextents);
            }
            websearch(q.webtext, reference, bias, radius, serial, asker, flocalresults);
        }
    } catch (const std::exception& e) {
        fault("findsearchresults", e);
    }
}

// Puts one job into the single slot shared with the worker thread; a new job takes the place of
// whatever the slot still holds. The local matches travel with the job so that weballdone can
// merge them with the web results of the same search.
void Tgooglemapfuncframe::websearch(const QString& text, const std::optional<afloatpoint>& reference,
                                    const afloatpoint& bias, double radius, std::uint64_t serial,
                                    const asearchasker& asker, std::vector<zqplacerecord> local)
{
    {
        std::lock_guard g(fworklock);
        // Everything the job needs is captured by value, because it runs on another thread after
        // this call has returned and must not read the record or the rows.
        fwork = [this, text, reference, bias, radius, serial, asker, local = std::move(local)]() mutable {
            const auto predictions = fclient.autocomplete(text, reference, bias, radius);
            std::vector<zqplacerecord> web = webitems(predictions, fclient.searchtoken());
            if (stopping)
                return;
            // Queued to this object's own thread, since the result record and the rows are touched
            // by the main thread only.
            QMetaObject::invokeMethod(
                this,
                [this, serial, asker, local = std::move(local), web = std::move(web)]() mutable {
                    weballdone(serial, asker, local, std::move(web));
                },
                Qt::QueuedConnection);
        };
    }
    // Notified after the lock is released, so the woken thread does not run straight into a mutex
    // that is still held.
    fworkwake.notify_one();
}

// Finds the record an answer belongs to. A search from the box yields the box's record; a route
// point's search yields that point's record, or null when the point is gone or stopping, so the
// answer is dropped. The const_cast is needed because the method is const but hands out a record
// to write to.
asearchresultrecord* Tgooglemapfuncframe::askersresults(const asearchasker& asker) const
{
    if (!asker.routepoint)
        return const_cast<asearchresultrecord*>(&searchmapresultslist);
    return asker.row && !asker.row->stopping ? &asker.row->SearchResultList() : nullptr;
}

void Tgooglemapfuncframe::weballdone(std::uint64_t serial, const asearchasker& asker,
                                     const std::vector<zqplacerecord>& local, std::vector<zqplacerecord> web)
{
    // The answer belongs to the owner that asked, and only while that owner
    // still waits for this search (it has not searched another text since);
    // it shows only while that owner is the active one.
    if (stopping || web.empty())
        return;
    asearchresultrecord* set = askersresults(asker);
    if (!set || set->searchserial != serial)
        return;
    // Merged afresh from the local matches of that search rather than appended to the list on
    // display. It is stored even when another owner is active; only the display depends on that.
    // An empty web answer has returned above, leaving the local results as they are.
    set->resultlist = mergesearchitems(local, web);
    if (set == activesearchresults)
        searchdisplayproc();
}

// Rebuilds the rows from the active record: the old rows go, one new row is made for each item
// that passes the filter, and the remembered selection and the full-list state are applied again.
// It runs for local results, web answers and filter changes alike.
void Tgooglemapfuncframe::searchdisplayproc()
{
    try {
        if (stopping)
            return;
        asearchresultrecord& set = *activesearchresults;
        // Painting is held back while rows are deleted and added. Both the normal path and the
        // handler below turn it on again; otherwise the list would stay frozen.
        fresultsholder->setUpdatesEnabled(false);
        clearsearchresults();
        paintselectpanels();
        int shown = 0;
        for (std::size_t i = 0; i < set.resultlist.size(); ++i) {
            const zqplacerecord& r = set.resultlist[i];
            if (!filterpasses(set.filter, r.placetype))
                continue;
            auto* row = new Tgoogleplaceframe(fresultsholder);
            // Gives the row a unique object name from a running number in eight hex digits: number
            // 26 becomes "SP0000001A".
            row->setObjectName(QStringLiteral("SP%1").arg(++frownumber, 8, 16, QLatin1Char('0')).toUpper());
            row->fresultslist = &set;
            // Two different numbers: fresultsindex is the place in the full record, fplaceno
            // counts only the rows shown. If the filter hides the second of three items, the two
            // rows get fresultsindex 0 and 2 but fplaceno 0 and 1. The map markers of the full
            // list use fplaceno.
            row->fresultsindex = int(i);
            row->fplaceno = shown++;
            row->setplacerecord(r);
            // A row passes itself to these callbacks, so the panel need not remember which row is
            // asking. They capture this panel, which therefore has to outlive its rows.
            row->fdetailsrequestproc = [this](Tgoogleplaceframe* p) { executeinfosearchdetails(p); };
            row->flocationinfoproc = [this](Tgoogleplaceframe* p) { locationinfodisplay(p); };
            row->flocationmoveproc = [this](Tgoogleplaceframe* p) { movelocationdisplay(p); };
            row->fmouseenterexitproc = [this](Tgoogleplaceframe* p) { infoframemouseoverproc(p); };
            row->fdblclickevent = [this](Tgoogleplaceframe* p) { oninfoframedblclick(p); };
            row->fonclickevent = [this](Tgoogleplaceframe* p) { searchpanelclick(p); };
            row->fzoombtnclick = [this](Tgoogleplaceframe* p) { searchpanelzoomclick(p); };
            row->froutebtnclick = [this](Tgoogleplaceframe* p) { oninfoframerouteclick(p); };
            if (r.placetype == gmstasset)
                if (Tmaptrackframe* live = livemap()) {
                    // An asset moves, so its row subscribes to position updates. The close
                    // procedure is set only together with the subscription, so rows that never
                    // subscribed have nothing to undo.
                    live->registerAssetSearchPosition(r.itemid,
                                                      positionsubscription(row, &Tgoogleplaceframe::posrecordupdate));
                    row->fcloseprocedure = [this](Tgoogleplaceframe* p) { closesearchpanel(p); };
                }
            // Inserted before the layout's last item, so that item stays at the bottom and the
            // rows keep the record's order.
            fresultslayout->insertWidget(fresultslayout->count() - 1, row);
            searchresults.push_back(row);
        }
        fresultsholder->setUpdatesEnabled(true);
        // Decided by the record, not by the rows: a filter that hides every item still leaves the
        // result sheet open.
        infodisplaypages->setCurrentWidget(set.resultlist.empty() ? infoblanksheet : searchresultsheet);
        // selectindex counts shown rows, so it is checked against the rows just built; a filter
        // may have left fewer of them.
        if (set.selectindex >= 0 && set.selectindex < int(searchresults.size()))
            loadsearchobject(set.selectindex);
        if (set.fulllistdisplay && !searchresults.empty())
            triggerfullisplay();
    } catch (const std::exception& e) {
        fresultsholder->setUpdatesEnabled(true);
        fault("searchdisplayproc", e);
    }
}

// The leading :: calls the free function that changes the filter in the record. Without it the
// name would mean this method. The rows are then rebuilt from the unchanged result list, so no new
// search is needed.
void Tgooglemapfuncframe::searchfilterclick(agooglemapsearchtypes kind)
{
    try {
        if (stopping)
            return;
        ::searchfilterclick(*activesearchresults, kind);
        searchdisplayproc();
    } catch (const std::exception& e) {
        fault("searchfilterclick", e);
    }
}

// Moves the selection to one row, for keys, wheel, clicks and the rebuild after a search. An index
// out of range is ignored, so callers may pass one without checking.
void Tgooglemapfuncframe::loadsearchobject(int index)
{
    try {
        if (stopping || index < 0 || index >= int(searchresults.size()))
            return;
        // The former row gives up its mark, and an asset also leaves the cluster list it was put
        // on when its location was displayed. Loading the row already selected skips this.
        if (fsearchindex >= 0 && fsearchindex < int(searchresults.size()) && fsearchindex != index) {
            Tgoogleplaceframe* old = searchresults[std::size_t(fsearchindex)];
            old->setselected(false);
            if (old->placerecord().placetype == gmstasset && fownermap)
                fownermap->delfromclusterlist(old->placerecord().itemid);
        }
        Tgoogleplaceframe* row = searchresults[std::size_t(index)];
        row->setselected(true);
        fsearchindex = index;
        // Also kept in the owner's record, so the choice survives a rebuild of the rows and a
        // change of owner.
        activesearchresults->selectindex = index;
        searchdisplaybox->ensureWidgetVisible(row, 0, 0);
        // In the full list the map shows the rows together, so selecting one must not replace them
        // with a single marker.
        if (!activesearchresults->fulllistdisplay)
            locationdisplaytrigger->start();
    } catch (const std::exception& e) {
        fault("loadsearchobject", e);
    }
}

// The step helper turns wheel movement into a target row. A movement that does not change the row
// is dropped here; loading the same row again would restart the location timer.
void Tgooglemapfuncframe::searchresultlistMouseWheel(int delta)
{
    if (stopping || infodisplaypages->currentWidget() != searchresultsheet || searchresults.empty())
        return;
    const int to = fwheel.step(fsearchindex, int(searchresults.size()), delta);
    if (to != fsearchindex)
        loadsearchobject(to);
}

// Returns the focus to whichever box owns the search, so typing and arrow keys keep working after
// a click in the list.
void Tgooglemapfuncframe::seteditfocus()
{
    if (stopping)
        return;
    if (fsearchowner)
        fsearchowner->setfocused();
    else
        searchmapedit->setFocus();
}

// A click either hands the result to the searching route point or just selects the row. The first
// happens when an unlocked route point owns the search and Ctrl is not held; Ctrl forces plain
// selection.
void Tgooglemapfuncframe::searchpanelclick(Tgoogleplaceframe* row)
{
    try {
        if (stopping)
            return;
        // A route point that searches takes the result clicked. After the
        // click's own handling: taking it may clear the rows, this one too.
        if (fsearchowner && !isCtrlDown() && !fsearchowner->Locked()) {
            // The row may be deleted before the queued call runs, for instance by a new display of
            // results. QPointer then turns null and the click is dropped.
            QPointer<Tgoogleplaceframe> target(row);
            QMetaObject::invokeMethod(
                this,
                [this, target] {
                    if (!stopping && target)
                        oninfoframerouteclick(target);
                },
                Qt::QueuedConnection);
            return;
        }
        const auto it = std::find(searchresults.begin(), searchresults.end(), row);
        if (it != searchresults.end())
            loadsearchobject(int(it - searchresults.begin()));
        seteditfocus();
    } catch (const std::exception& e) {
        fault("searchpanelclick", e);
    }
}

// Zooms at once when the row is already selected or the full list is on the map. Otherwise the
// click selects the row first, and displaying its location does the zooming. A row without a known
// position is not zoomed to.
void Tgooglemapfuncframe::searchpanelzoomclick(Tgoogleplaceframe* row)
{
    if (row->fselected || activesearchresults->fulllistdisplay) {
        if (row->placerecord().locationlocked)
            zoomto(pointrect(row->placerecord().location));
    } else {
        const auto it = std::find(searchresults.begin(), searchresults.end(), row);
        if (it != searchresults.end())
            loadsearchobject(int(it - searchresults.begin()));
    }
    seteditfocus();
}

// With Ctrl, zooms to all placed rows of the full list; without it, zooms to this row if the full
// list is on, and otherwise acts like a single click.
void Tgooglemapfuncframe::oninfoframedblclick(Tgoogleplaceframe* row)
{
    if (isCtrlDown()) {
        if (!activesearchresults->fulllistdisplay)
            return;
        // 200 is no possible longitude, so a left edge still at 200 after the loop means that no
        // row had a position and there is nothing to zoom to.
        afloatrect all{200, 200, 200, 200, {}, {}};
        for (Tgoogleplaceframe* r : searchresults)
            if (r->placerecord().locationlocked)
                all = checkextentexpand(all, r->placerecord().location);
        if (all.left != 200)
            zoomto(all);
    } else if (row->falldisplayed) {
        if (row->placerecord().locationlocked)
            zoomto(pointrect(row->placerecord().location));
    } else {
        searchpanelclick(row);
    }
}

void Tgooglemapfuncframe::zoomto(const afloatrect& extent)
{
    if (fownermap)
        fownermap->setnewextents(around(extent), false, false);
}

void Tgooglemapfuncframe::poicreatebtnClick()
{
    try {
        if (stopping || fsearchindex < 0 || fsearchindex >= int(searchresults.size()))
            return;
        // Only a selected row whose position is known can become a point of interest; the
        // coordinates are taken from it as they are.
        const zqplacerecord& r = searchresults[std::size_t(fsearchindex)]->placerecord();
        if (!r.locationlocked)
            return;
        // Inside a map-editing panel: the live map that holds that panel adds it.
        QWidget* p = fownermap ? fownermap->parentWidget() : nullptr;
        QWidget* pp = p ? p->parentWidget() : nullptr;
        if (pp && dynamic_cast<Tmapeditworkframe*>(pp)) {
            // Climbs from the editing panel to the nearest enclosing live map. If none encloses
            // it, control falls through to the service below.
            for (QWidget* w = pp->parentWidget(); w; w = w->parentWidget())
                if (auto* live = dynamic_cast<Tmaptrackframe*>(w)) {
                    live->addPOI(r.location.x, r.location.y);
                    return;
                }
        }
        // The service is a function that may not be set, hence the test. Without a map the
        // organisation id is passed as 0.
        if (mapframeservices().addeditmappoi)
            mapframeservices().addeditmappoi(fownermap ? std::uint32_t(fownermap->getprimaryorgid()) : 0, r.location);
    } catch (const std::exception& e) {
        fault("poicreatebtnClick", e);
    }
}

// Passes the request to the selected row, if there is one and the result sheet is open. The row
// reports back through the callbacks that searchdisplayproc gave it.
void Tgooglemapfuncframe::locationinforequest()
{
    try {
        if (stopping || infodisplaypages->currentWidget() != searchresultsheet)
            return;
        if (fsearchindex >= 0 && fsearchindex < int(searchresults.size()))
            searchresults[std::size_t(fsearchindex)]->triggerlocationinfo();
    } catch (const std::exception& e) {
        fault("locationinforequest", e);
    }
}

// Looks up a row's place details off the main thread. The record is copied here, the lookup runs
// on a thread of its own, and the outcome is queued back. Every path has to end the row's busy
// state, which is why even the stopping case calls enddetailsproc.
void Tgooglemapfuncframe::executeinfosearchdetails(Tgoogleplaceframe* row)
{
    try {
        if (stopping) {
            row->enddetailsproc();
            return;
        }
        const zqplacerecord record = row->placerecord();
        QPointer<Tgoogleplaceframe> target(row);
        startoneshot([this, target, record] {
            // Stays empty when the lookup fails or its status is not OK; the row then keeps its
            // old record. With an OK answer, position and address are taken over separately, so an
            // answer without a position can still improve the text.
            std::optional<zqplacerecord> updated;
            try {
                const auto d = fclient.details(record.placeid, record.searchtoken);
                if (d && d->status == QLatin1String("OK")) {
                    updated = record;
                    if (d->located) {
                        updated->location = d->location;
                        updated->locationlocked = true;
                    }
                    if (!d->address.isEmpty())
                        updated->locationtext = d->address;
                }
            } catch (const std::exception& e) {
                // Caught inside the thread's own function, because an exception that leaves a
                // thread ends the whole program.
                fault("populateinfosearchdetails", e);
            }
            // The row and its result set belong to the main thread;
            // a row freed meanwhile drops the answer.
            QMetaObject::invokeMethod(
                this,
                [target, updated] {
                    if (!target)
                        return;
                    // The new record goes in before the row is told that its lookup has ended, so
                    // the row finishes with the new position.
                    if (updated)
                        target->setplacerecord(*updated);
                    target->enddetailsproc();
                },
                Qt::QueuedConnection);
        });
    } catch (const std::exception& e) {
        // Reached when the lookup could not be started. No answer will come to clear the flag, so
        // it is cleared here.
        row->fdetailbusy = false;
        fault("executeinfosearchdetails", e);
    }
}

// Builds one marker as script text. In the full list a row numbered 2 at 13.4, 52.5 named Cafe
// gives [2,13.40000,52.50000,'Cafe']; a marker shown alone has number 0. A blank name becomes one
// space. The name goes in with the multi-argument arg(), which replaces its placeholders in one
// pass, so a "%2" inside a name is not filled in.
QString Tgooglemapfuncframe::markerentry(Tgoogleplaceframe* row) const
{
    const zqplacerecord& r = row->placerecord();
    // Made safe for the page's decoding first, then as a script literal.
    const QString name = r.maintext.trimmed().isEmpty() ? QStringLiteral(" ") : pagestringliteral(checkhtmlstring(r.maintext));
    return QStringLiteral("[%1,%2,%3,'%4']")
        .arg(row->falldisplayed ? row->fplaceno : 0)
        .arg(fixed5(r.location.x), fixed5(r.location.y), name);
}

// Shows a row once its position is known. In single mode the row replaces whatever was marked. In
// the full list the rows report one after another, their markers are collected, and the map is
// updated once, when the last pending row has reported.
void Tgooglemapfuncframe::locationinfodisplay(Tgoogleplaceframe* row)
{
    try {
        if (stopping || searchresults.empty() || infodisplaypages->currentWidget() != searchresultsheet || !fownermap
            || !row->placerecord().locationlocked)
            return;
        const zqplacerecord& r = row->placerecord();
        if (!activesearchresults->fulllistdisplay) {
            fownermap->executegmcommand(QStringLiteral("clearalldetailmarkers()"));
            // Assets go on the cluster list instead of getting a detail marker; loadsearchobject
            // and clearsearchresults take them off again.
            if (r.placetype != gmstasset) {
                fownermap->executegmcommand(QStringLiteral("adddetailmarkers([") + markerentry(row)
                                            + QStringLiteral("],'places.png')"));
                fownermap->setfocusedassetpaused(true);
            } else {
                fownermap->addtoclusterlist(r.itemid);
            }
            zoomto(pointrect(r.location));
            return;
        }
        // Each row counts once. A row no longer on the pending list has been collected already,
        // and a further report from it must not add its marker twice.
        const auto it = std::find(pendingzoomlist.begin(), pendingzoomlist.end(), row);
        if (it == pendingzoomlist.end())
            return;
        pendingzoomlist.erase(it);
        pendingmarkerarr += (pendingmarkerarr.isEmpty() ? QString() : QStringLiteral(",")) + markerentry(row);
        // A left edge of 200 means no row has been collected yet. The first at 10, 50 gives the
        // rectangle 10, 50, 10, 50, and later ones widen it.
        pendingzoomextent = pendingzoomextent.left == 200 ? pointrect(r.location)
                                                          : checkextentexpand(pendingzoomextent, r.location);
        if (pendingzoomlist.empty()) {
            fownermap->executegmcommand(QStringLiteral("adddetailmarkers([") + pendingmarkerarr
                                        + QStringLiteral("],'places.png')"));
            fownermap->setfocusedassetpaused(true);
            zoomto(pendingzoomextent);
        }
    } catch (const std::exception& e) {
        fault("locationinfodisplay", e);
    }
}

void Tgooglemapfuncframe::movelocationdisplay(Tgoogleplaceframe* row)
{
    try {
        if (stopping || searchresults.empty() || infodisplaypages->currentWidget() != searchresultsheet || !fownermap
            || !row->placerecord().locationlocked)
            return;
        const zqplacerecord& r = row->placerecord();
        if (r.placetype != gmstasset)
            fownermap->executegmcommand(QStringLiteral("movedetailmarker(%1,%2,%3)")
                                            .arg(row->fplaceno)
                                            .arg(fixed5(r.location.x), fixed5(r.location.y)));
        // With one row shown, the map follows only when the position has left the visible area, so
        // small moves do not shift the view. In the full list it stays put, since other rows would
        // slide out of sight.
        if (!activesearchresults->fulllistdisplay && !checkwithin(fownermap->fliveextents, r.location))
            fownermap->pantocenter(r.location);
    } catch (const std::exception& e) {
        fault("movelocationdisplay", e);
    }
}

// Works only in the full list, where each marker carries its row's fplaceno. The page receives the
// state as the quoted words 'true' or 'false', not as a script boolean.
void Tgooglemapfuncframe::infoframemouseoverproc(Tgoogleplaceframe* row)
{
    try {
        if (stopping || !fownermap || !row->falldisplayed || row->fplaceno < 0)
            return;
        fownermap->executegmcommand(QStringLiteral("highlightdetailmarker(%1,%2,'places.png')")
                                        .arg(row->fplaceno)
                                        .arg(row->fmouseover ? QStringLiteral("'true'") : QStringLiteral("'false'")));
    } catch (const std::exception& e) {
        fault("infoframemouseoverproc", e);
    }
}

// Switches between one marker and all markers. The flag is turned first, because triggerfullisplay
// and loadsearchobject both read it.
void Tgooglemapfuncframe::searchextensebtnClick()
{
    try {
        if (stopping)
            return;
        activesearchresults->fulllistdisplay = !activesearchresults->fulllistdisplay;
        triggerfullisplay();
        if (!activesearchresults->fulllistdisplay) {
            const int i = activesearchresults->selectindex;
            if (i >= 0 && i < int(searchresults.size())) {
                // With the flag now off, loading the remembered row starts the location timer,
                // which brings back the display of a single row. The index is reset so that the
                // load begins as if nothing were selected. Without a remembered row the markers
                // are simply cleared.
                fsearchindex = -1;
                loadsearchobject(i);
            } else if (fownermap) {
                fownermap->executegmcommand(QStringLiteral("clearalldetailmarkers()"));
                fownermap->setfocusedassetpaused(false);
            }
        }
    } catch (const std::exception& e) {
        fault("searchextensebtnClick", e);
    }
}

// Carries the full-list flag of the active record over to the panel, the map and the rows; it does
// not change the flag itself.
void Tgooglemapfuncframe::triggerfullisplay()
{
    try {
        if (stopping)
            return;
        if (activesearchresults->fulllistdisplay) {
            paintpanel(selectpanels[4], kactive);
            if (fownermap) {
                fownermap->executegmcommand(QStringLiteral("clearalldetailmarkers()"));
                fownermap->setfocusedassetpaused(false);
            }
            if (!searchresults.empty()) {
                // The pending list, the extent and the marker text are made ready before any row
                // is told, because a row that knows its position may report straight away and
                // locationinfodisplay ignores rows not on the list. The loop runs over
                // searchresults, since pendingzoomlist shrinks with each report.
                pendingzoomlist = searchresults;
                pendingzoomextent = afloatrect{200, 200, 200, 200, {}, {}};
                pendingmarkerarr.clear();
                for (Tgoogleplaceframe* row : searchresults)
                    row->setalldisplayed(true);
            }
        } else {
            paintpanel(selectpanels[4], kwhite);
            for (Tgoogleplaceframe* row : searchresults)
                row->setalldisplayed(false);
        }
    } catch (const std::exception& e) {
        fault("triggerfullisplay", e);
    }
}
