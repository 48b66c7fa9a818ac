// The routes page of the side panel: 2 to 10 route points, their markers on
// the web map, the function bar and the ways a point gets its place.

#include "webpanel/googlemapfuncfrme.h"

#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "platform/debuglog/debuglog.h"
#include "tracking/maptrackfrme.h"
#include "webpanel/googleplacefrme.h"
#include "webpanel/routeitemfrme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Upper limit checked when a point is added. The lower limit of two is kept by routedelbtnClick
// and resetroutesearchpanels.
constexpr int kMaxRoutePoints = 10;
// The margin and the bar height serve twice, in setuproutepage for the layout and in
// drawroutepoints for the page height. Both places must use the same values or the last row gets
// cut.
constexpr int kRouteBoxMargin = 2;
constexpr int kRouteBarHeight = 30;

// Five decimals with a dot whatever the locale, so the value can go straight into a script array:
// 52.5 becomes "52.50000".
QString routecoord(double v)
{
    return QString::number(v, 'f', 5);
}

// Seven captions side by side in the map's 300 px side panel: a bar button
// keeps little room around its text, so that none of them is cut.
class troutebarbutton : public QToolButton
{
public:
    using QToolButton::QToolButton;
    // Takes the smaller of the style's own width and the text width plus 6 px. If the style wants
    // 40 px and the caption is 25 px wide, the button gets 31. The height stays as the style gives
    // it.
    QSize sizeHint() const override
    {
        const QSize s = QToolButton::sizeHint();
        return {std::min(s.width(), fontMetrics().horizontalAdvance(text()) + 6), s.height()};
    }
    // The same as the hint, so the layout cannot squeeze a button below the width of its caption.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// Makes one button and appends it to the bar, so the order of the calls is the order on screen.
// The parent widget owns the button; the pointer returned is for connecting and for showing or
// hiding it.
QToolButton* routebarbutton(QWidget* parent, QHBoxLayout* bar, const char* name, const char* hint, const char* text)
{
    auto* b = new troutebarbutton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(QLatin1String(hint));
    b->setText(QLatin1String(text));
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
}

} // namespace

// Builds the routes page once: the box of rows, the bar below it, the button connections and the
// first two points. Other methods rely on its results without testing them, among them the two
// route records and at least two entries in routesearchframes.
void Tgooglemapfuncframe::setuproutepage()
{
    auto errors = [](const QString& text, const std::exception& e) {
        logfaults(text + QString::fromStdString(e.what()), &e);
    };
    // Created before the first rows, because locking or resetting a point uses routerecord
    // directly. The handler lets the records log their errors without knowing this panel.
    routerecord = std::make_unique<arouterecordobject>(errors);
    directionrecord = std::make_unique<arouterecordobject>(errors);

    // Page 1 has to exist in functionpages already; drawroutepoints and the calls of
    // functionpagesChange count on the same number.
    QWidget* routesheet = functionpages->widget(1);
    auto* sl = new QVBoxLayout(routesheet);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(0);
    routescrollbox = new QWidget(routesheet);
    routescrollbox->setObjectName(QStringLiteral("routescrollbox"));
    // Must remain a QVBoxLayout: newroutepoint and drawroutepoints fetch it with an unchecked
    // static_cast.
    auto* rows = new QVBoxLayout(routescrollbox);
    rows->setContentsMargins(kRouteBoxMargin, kRouteBoxMargin, kRouteBoxMargin, kRouteBoxMargin);
    rows->setSpacing(0);
    sl->addWidget(routescrollbox);
    auto* barpanel = new QWidget(routesheet);
    barpanel->setObjectName(QStringLiteral("routefunctionbar"));
    barpanel->setFixedHeight(kRouteBarHeight);
    auto* bar = new QHBoxLayout(barpanel);
    bar->setContentsMargins(2, 0, 2, 0);
    bar->setSpacing(0);
    getdirectionsbtn = routebarbutton(barpanel, bar, "getdirectionsbtn", "Get Directions", "Directions");
    routeupbtn = routebarbutton(barpanel, bar, "routeupbtn", "Move Up", "Up");
    routedownbtn = routebarbutton(barpanel, bar, "routedownbtn", "Move Down", "Down");
    routeaddbtn = routebarbutton(barpanel, bar, "routeaddbtn", "Add Destination", "Add");
    routeremovebtn = routebarbutton(barpanel, bar, "routeremovebtn", "Remove Destination", "Remove");
    routeswapbtn = routebarbutton(barpanel, bar, "routeswapbtn", "Swap", "Swap");
    clearallroutepointsbtn = routebarbutton(barpanel, bar, "clearallroutepointsbtn", "Clear", "Clear");
    zoomallroutebtn = routebarbutton(barpanel, bar, "zoomallroutebtn", "Zoom to All", "Zoom");
    bar->addStretch(1);
    sl->addWidget(barpanel);
    sl->addStretch(1);

    connect(getdirectionsbtn, &QToolButton::clicked, this, [this] { getdirectionsbtnClick(); });
    connect(routeupbtn, &QToolButton::clicked, this, [this] { routemoveupdown(true); });
    connect(routedownbtn, &QToolButton::clicked, this, [this] { routemoveupdown(false); });
    connect(routeaddbtn, &QToolButton::clicked, this, [this] { routeaddbtnClick(); });
    connect(routeremovebtn, &QToolButton::clicked, this, [this] { routedelbtnClick(); });
    connect(routeswapbtn, &QToolButton::clicked, this, [this] { routeswapbtnClick(); });
    connect(clearallroutepointsbtn, &QToolButton::clicked, this, [this] { clearallroutepointsbtnClick(); });
    connect(zoomallroutebtn, &QToolButton::clicked, this, [this] { zoomallroutebtnClick(); });

    // Two points are the minimum kept from here on, so other code may call front() and back()
    // without a test for empty.
    routesearchframes.push_back(newroutepoint(0));
    routesearchframes.push_back(newroutepoint(1));
    // Measured from a real row and then used for all rows. It has to be set before
    // drawroutepoints, which multiplies it by the number of points.
    routepanelheight = routesearchframes.front()->height();
    drawroutepoints();
}

// Creates a row, ties its events to this panel and puts it into the layout at the index. The
// caller must also put it into routesearchframes at the same place, because the vector, not the
// layout, decides the order of the route.
Trouteitemframe* Tgooglemapfuncframe::newroutepoint(int index)
{
    auto* row = new Trouteitemframe(routescrollbox);
    row->OnFocused = [this](Trouteitemframe* r) { routesearchpanelfocused(r); };
    row->OnTextChange = [this](Trouteitemframe* r) { routesearchChange(r); };
    row->OnKeyPressed = [this](Trouteitemframe* r) { routesearchkeypress(r); };
    row->OnLockChanged = [this](Trouteitemframe* r) { routepanellockchange(r); };
    row->OnZoomPressed = [this](Trouteitemframe* r) { routezoompressed(r); };
    row->LocationInfoProc = [this](Trouteitemframe* r) { executeroutelocationdetails(r); };
    row->AssetDropProc = [this](Trouteitemframe* r) { routesearchdDnD(r); };
    // Lets eventFilter turn the wheel over this box into scrolling of the result list.
    row->searchlabel->installEventFilter(this);
    static_cast<QVBoxLayout*>(routescrollbox->layout())->insertWidget(index, row);
    return row;
}

// Compares addresses and never looks into the row, so a null pointer is allowed and gives -1, as
// does a row not in the list. The callers use this to test whether any point is focused.
int Tgooglemapfuncframe::routeindex(const Trouteitemframe* row) const
{
    for (std::size_t i = 0; i < routesearchframes.size(); ++i)
        if (routesearchframes[i] == row)
            return int(i);
    return -1;
}

// Selects whose text is searched and whose record is shown; null means the search box. With null,
// focusedroutesearchpanel is kept, so the function bar still acts on the point last used while the
// user searches in the main box.
void Tgooglemapfuncframe::setactiveseachobject(Trouteitemframe* row)
{
    fsearchowner = row;
    if (row) {
        focusedroutesearchpanel = row;
        searchmapedit->setProperty("owner", false);
    }
    // This points into the row itself, so the owner has to be changed before a row is deleted;
    // routedelbtnClick and resetroutesearchpanels do that.
    activesearchresults = row ? &row->SearchResultList() : &searchmapresultslist;
}

// ---------------------------------------------------------------- stacking and markers

void Tgooglemapfuncframe::drawroutepoints()
{
    // Brings the screen in line with routesearchframes after points were added, removed or
    // reordered. Each row is taken out and put back at its index in the vector, which sorts the
    // layout without recreating any row.
    try {
        functionpages->setUpdatesEnabled(false);
        auto* rows = static_cast<QVBoxLayout*>(routescrollbox->layout());
        for (std::size_t i = 0; i < routesearchframes.size(); ++i) {
            rows->removeWidget(routesearchframes[i]);
            rows->insertWidget(int(i), routesearchframes[i]);
            routesearchframes[i]->show();
        }
        // The page gets a fixed height that fits its rows, but only while it is the one shown.
        // Three rows of 40 px give 3 * 40 + 4 + 14 + 30 = 168 px.
        if (functionpages->currentIndex() == 1)
            functionpages->setFixedHeight(int(routesearchframes.size()) * routepanelheight + 2 * kRouteBoxMargin + 14
                                          + kRouteBarHeight);
        setrouteupdownbtns();
        functionpages->setUpdatesEnabled(true);
        // Done last, because a marker's number and picture depend on the order that now holds.
        displayroutemarkers();
    } catch (const std::exception& e) {
        // The handler also turns painting on again, or the whole page would stay frozen after an
        // error.
        functionpages->setUpdatesEnabled(true);
        fault("drawroutepoints", e);
    }
}

// Two points can only change places, so Swap is offered; from three points on, Up and Down take
// over. routesearchkeypress looks at the visibility of the Swap button to choose between the two
// for the keys.
void Tgooglemapfuncframe::setrouteupdownbtns()
{
    const std::size_t n = routesearchframes.size();
    routeswapbtn->setVisible(n < 3);
    routeupbtn->setVisible(n > 2);
    routedownbtn->setVisible(n > 2);
}

// Gives one marker as script text, or an empty string when the point is open, has no valid
// position or is not of the address kind; asset points get no marker here. Callers test for the
// empty string.
QString Tgooglemapfuncframe::routemarkerentry(int index) const
{
    const Trouteitemframe* row = routesearchframes[std::size_t(index)];
    if (!row->Locked() || !row->LocationValid() || row->RouteInfoType() != ritaddress)
        return QString();
    // The picture follows from the place in the route: with three points, 0 is the start, 1 a stop
    // on the way and 2 the end. Moving a point therefore changes its picture.
    const int last = int(routesearchframes.size()) - 1;
    const QString image = index == 0      ? QStringLiteral("routestart.png")
                          : index == last ? QStringLiteral("routeend.png")
                                          : QStringLiteral("routethrough.png");
    return QLatin1Char('[') + QString::number(index) + QLatin1Char(',') + routecoord(row->Location().x)
           + QLatin1Char(',') + routecoord(row->Location().y) + QStringLiteral(",'")
           + pagestringliteral(checkhtmlstring(row->TextLabel())) + QStringLiteral("','") + image + QStringLiteral("']");
}

// Draws all point markers anew. While a route is active nothing is drawn here, so methods that
// drop a route must clear the record before they expect the markers back.
void Tgooglemapfuncframe::displayroutemarkers()
{
    try {
        if (stopping || !fownermap || (routerecord && routerecord->Active()))
            return;
        QStringList entries;
        for (int i = 0; i < int(routesearchframes.size()); ++i) {
            const QString e = routemarkerentry(i);
            if (!e.isEmpty())
                entries << e;
        }
        // Cleared even when there is nothing to add, so that markers of points just released
        // disappear.
        fownermap->executegmcommand(QStringLiteral("clearallroutemarkers()"));
        fownermap->setfocusedassetpaused(false);
        if (!entries.isEmpty())
            fownermap->executegmcommand(QStringLiteral("addroutemarkers([") + entries.join(QLatin1Char(','))
                                        + QStringLiteral("])"));
    } catch (const std::exception& e) {
        fault("displayroutemarkers", e);
    }
}

// Replaces the marker of one point and leaves the others alone. This works only while the indexes
// are unchanged; after a reorder displayroutemarkers is needed. A row that is not in the list is
// ignored.
void Tgooglemapfuncframe::updateroutemarker(Trouteitemframe* row)
{
    try {
        const int index = routeindex(row);
        if (stopping || !fownermap || index < 0)
            return;
        // Removed first in every case: a point that no longer qualifies gives an empty entry
        // below, and its old marker must not stay.
        fownermap->executegmcommand(QStringLiteral("Deleteroutemarker(") + QString::number(index)
                                    + QLatin1Char(')'));
        fownermap->setfocusedassetpaused(false);
        const QString e = routemarkerentry(index);
        if (!e.isEmpty())
            fownermap->executegmcommand(QStringLiteral("addroutemarkers([") + e + QStringLiteral("])"));
    } catch (const std::exception& e) {
        fault("updateroutemarker", e);
    }
}

// ---------------------------------------------------------------- the function bar

void Tgooglemapfuncframe::resetactiveroutes()
{
    // The route points change: a web service answer on its way is for the old ones.
    if (fdirectionserial && mainspinner)
        mainspinner->setactive(false);
    // Raised even when no route is displayed, since a request may be under way without one.
    ++fdirectionserial;
    // What follows is needed only with a route on the map. Callers run this method before they
    // redraw, because displayroutemarkers does nothing while the route is active.
    if (!routerecord || !routerecord->Active())
        return;
    if (fownermap) {
        fownermap->executegmcommand(QStringLiteral("clearallRoutes()"));
        fownermap->executegmcommand(QStringLiteral("clearallroutemarkers()"));
        fownermap->setfocusedassetpaused(false);
    }
    routerecord->clear();
    clearrouteresults();
}

// Adds an open point after the focused one. It refuses at ten points and also while another point
// is still open, so at most one empty box is added at a time.
void Tgooglemapfuncframe::routeaddbtnClick()
{
    try {
        if (stopping || routesearchframes.size() >= std::size_t(kMaxRoutePoints) || findnextroutepoint(false))
            return;
        resetactiveroutes();
        // With the first of two points focused, the new one gets index 1 and lies between them.
        // With no focused point the index is -1, and the new one goes to the end.
        int at = routeindex(focusedroutesearchpanel);
        at = at < 0 ? int(routesearchframes.size()) : at + 1;
        Trouteitemframe* row = newroutepoint(at);
        routesearchframes.insert(routesearchframes.begin() + at, row);
        drawroutepoints();
        triggersetfocus(row);
    } catch (const std::exception& e) {
        fault("routeaddbtnClick", e);
    }
}

// Removes the focused point unless only two are left or none is focused.
void Tgooglemapfuncframe::routedelbtnClick()
{
    try {
        const int index = routeindex(focusedroutesearchpanel);
        if (stopping || routesearchframes.size() <= 2 || index < 0)
            return;
        resetactiveroutes();
        Trouteitemframe* row = routesearchframes[std::size_t(index)];
        routesearchframes.erase(routesearchframes.begin() + index);
        // The search must leave the row before it is deleted, because activesearchresults points
        // into it. The focused pointer is cleared for the same reason.
        if (fsearchowner == row)
            setactiveseachobject(nullptr);
        focusedroutesearchpanel = nullptr;
        delete row;
        drawroutepoints();
        // Focus goes to the point that moved up into the gap, or to the new last one. Removing
        // index 2 of three leaves two, and min(2, 1) gives index 1.
        triggersetfocus(routesearchframes[std::min<std::size_t>(std::size_t(index), routesearchframes.size() - 1)]);
    } catch (const std::exception& e) {
        fault("routedelbtnClick", e);
    }
}

// Moves the focused point by one place. focusedroutesearchpanel holds the row, not its index, so
// pressing the button again carries the same point further.
void Tgooglemapfuncframe::routemoveupdown(bool up)
{
    try {
        const int index = routeindex(focusedroutesearchpanel);
        if (stopping || index < 0)
            return;
        resetactiveroutes();
        if (up && index > 0)
            swaproutes(index, index - 1);
        else if (!up && index + 1 < int(routesearchframes.size()))
            swaproutes(index, index + 1);
    } catch (const std::exception& e) {
        fault("routemoveupdown", e);
    }
}

// Only the pointers change places; the rows keep their text, lock and results. drawroutepoints
// then moves them on screen.
void Tgooglemapfuncframe::swaproutes(int a, int b)
{
    std::swap(routesearchframes[std::size_t(a)], routesearchframes[std::size_t(b)]);
    drawroutepoints();
}

// Exchanges the first two points, which is the whole route while the button is visible.
void Tgooglemapfuncframe::routeswapbtnClick()
{
    try {
        if (stopping || routesearchframes.size() < 2)
            return;
        swaproutes(0, 1);
        // Unlike the other changes to the points, a swap keeps an active route and turns its
        // record round, then builds the display from it again.
        if (routerecord->Active()) {
            routerecord->SwapStartEnd();
            setroutesbuild();
        }
    } catch (const std::exception& e) {
        fault("routeswapbtnClick", e);
    }
}

// Goes back to two empty points and no route. Surplus rows are deleted from the front, and the two
// that remain are emptied, so it does not matter which ones survive.
void Tgooglemapfuncframe::resetroutesearchpanels()
{
    if (fownermap) {
        fownermap->executegmcommand(QStringLiteral("clearallRoutes()"));
        fownermap->setfocusedassetpaused(false);
    }
    while (routesearchframes.size() > 2) {
        Trouteitemframe* row = routesearchframes.front();
        routesearchframes.erase(routesearchframes.begin());
        // Both pointers to the row are released before it is deleted; the search falls back to the
        // main box.
        if (fsearchowner == row)
            setactiveseachobject(nullptr);
        if (focusedroutesearchpanel == row)
            focusedroutesearchpanel = nullptr;
        delete row;
    }
    for (Trouteitemframe* row : routesearchframes)
        row->reset();
    drawroutepoints();
    triggersetfocus(routesearchframes.front());
    routerecord->clear();
    // Makes an answer still on its way count as outdated, and the spinner is stopped because
    // nothing is being waited for any more.
    ++fdirectionserial;
    mainspinner->setactive(false);
    clearrouteresults();
}

void Tgooglemapfuncframe::clearallroutepointsbtnClick()
{
    try {
        if (!stopping)
            resetroutesearchpanels();
    } catch (const std::exception& e) {
        fault("clearallroutepointsbtnClick", e);
    }
}

// Zooms to one point, or with Ctrl to the whole route. A point that is still open or has no valid
// position is ignored.
void Tgooglemapfuncframe::routezoompressed(Trouteitemframe* row)
{
    try {
        if (stopping || !fownermap)
            return;
        if (QApplication::keyboardModifiers() & Qt::ControlModifier) {
            zoomallroutebtnClick();
            return;
        }
        if (!row->Locked() || !row->LocationValid())
            return;
        const afloatpoint p = row->Location();
        // One point gives a rectangle without size; the margin of 1000 on each side turns it into
        // an area that can be shown.
        fownermap->setnewextents(increaseextents(setfloatrect(p.x, p.y, p.x, p.y), TRect{1000, 1000, 1000, 1000}),
                                 false, false);
    } catch (const std::exception& e) {
        fault("routezoompressed", e);
    }
}

void Tgooglemapfuncframe::zoomallroutebtnClick()
{
    try {
        if (stopping || !fownermap)
            return;
        // Empty until the first usable point is found, so no invented coordinate can slip into the
        // extent. A single point at 10, 50 gives 10, 50, 10, 50 and each further one widens it.
        // Without any usable point the map stays as it is.
        std::optional<afloatrect> extent;
        for (const Trouteitemframe* row : routesearchframes) {
            if (!row->Locked() || !row->LocationValid())
                continue;
            const afloatpoint p = row->Location();
            extent = extent ? checkextentexpand(*extent, p) : setfloatrect(p.x, p.y, p.x, p.y);
        }
        if (extent)
            fownermap->setnewextents(increaseextents(*extent, TRect{1000, 1000, 1000, 1000}), false, false);
    } catch (const std::exception& e) {
        fault("zoomallroutebtnClick", e);
    }
}

// ---------------------------------------------------------------- focus and keys

Trouteitemframe* Tgooglemapfuncframe::findnextroutepoint(bool fromend) const
{
    // Looks for an open point from the end or from the start. With point 0 locked and 1 and 2
    // open, the search from the end gives 2 and the one from the start gives 1. Null means that
    // all points are locked, and each caller has its own fallback for that.
    if (fromend) {
        for (auto it = routesearchframes.rbegin(); it != routesearchframes.rend(); ++it)
            if (!(*it)->Locked())
                return *it;
        return nullptr;
    }
    for (Trouteitemframe* row : routesearchframes)
        if (!row->Locked())
            return row;
    return nullptr;
}

// Chooses the first open point, or the first of all when every one is locked, and gives it both
// the search and the focus.
void Tgooglemapfuncframe::focusroutepoint()
{
    if (stopping || routesearchframes.empty())
        return;
    Trouteitemframe* row = findnextroutepoint(false);
    if (!row)
        row = routesearchframes.front();
    // The focus makes the point the active search owner; without a window
    // that takes the focus, the point becomes the owner all the same.
    routesearchpanelfocused(row);
    // Should the focus report itself through OnFocused, routesearchpanelfocused finds the point
    // already the owner and returns, so there is no second search.
    row->setfocused();
}

// Sets the focus only after the current event has been handled; done at once, the click or key in
// progress could take it away again. The guarded pointer covers a row deleted before the call
// runs.
void Tgooglemapfuncframe::triggersetfocus(Trouteitemframe* row)
{
    QPointer<Trouteitemframe> target(row);
    QMetaObject::invokeMethod(
        this,
        [this, target] {
            if (!stopping && target)
                target->setfocused();
        },
        Qt::QueuedConnection);
}

// Steps through the points in a ring. Of three points, Up from 0 gives (0 + 3 - 1) % 3 = 2 and
// Down from 2 gives 0. Adding n keeps the remainder from becoming negative. Any key other than Up
// counts as Down, which Tab makes use of.
void Tgooglemapfuncframe::gotorouterobject(Trouteitemframe* row, int key)
{
    const int n = int(routesearchframes.size());
    const int index = routeindex(row);
    if (n <= 1 || index < 0)
        return;
    const int next = key == Qt::Key_Up ? (index + n - 1) % n : (index + 1) % n;
    triggersetfocus(routesearchframes[std::size_t(next)]);
}

// Handles the keys a route point's box passes on. The arrow keys have three meanings: with Ctrl
// they move the point, with results on show they move the selection, and otherwise they go to the
// neighbouring point.
void Tgooglemapfuncframe::routesearchkeypress(Trouteitemframe* row)
{
    try {
        if (stopping)
            return;
        const int key = row->LastKeyPressed();
        const bool ctrl = row->LastKeyModifiers() & Qt::ControlModifier;
        const bool resultsshowing = infodisplaypages->currentWidget() == searchresultsheet;
        switch (key) {
        case Qt::Key_Tab:
            gotorouterobject(row, Qt::Key_Down);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // With results present, Enter takes the selected one, or the first if none is
            // selected. Without results it asks for the directions.
            if (!searchresults.empty()) {
                const int i = activesearchresults->selectindex;
                oninfoframerouteclick(searchresults[std::size_t(i >= 0 && i < int(searchresults.size()) ? i : 0)]);
            } else {
                getdirectionsbtnClick();
            }
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (ctrl) {
                // Tested with isVisibleTo, which tells whether the button would show if this panel
                // did. With two points both arrows therefore swap them; with more, the arrow gives
                // the direction.
                if (routeswapbtn->isVisibleTo(this))
                    routeswapbtnClick();
                else
                    routemoveupdown(key == Qt::Key_Up);
            } else if (resultsshowing && !searchresults.empty()) {
                searchlistkeypress(key);
            } else {
                gotorouterobject(row, key);
            }
            break;
        case Qt::Key_Plus:
            routeaddbtnClick();
            break;
        case Qt::Key_Minus:
            routedelbtnClick();
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        fault("routesearchkeypress", e);
    }
}

// ---------------------------------------------------------------- searching and choosing

void Tgooglemapfuncframe::routesearchChange(Trouteitemframe* row)
{
    if (stopping)
        return;
    // The point becomes the owner before the timer starts, since findsearchresults reads the text
    // from whoever owns the search when it runs.
    setactiveseachobject(row);
    searchtrigger->start();
}

// Makes the focused point the search owner and brings up its results. If it already is the owner
// nothing happens, so returning to the box does not repeat the search.
void Tgooglemapfuncframe::routesearchpanelfocused(Trouteitemframe* row)
{
    try {
        if (stopping || fsearchowner == row)
            return;
        setactiveseachobject(row);
        // An empty box clears its record and the rows, so the results of the previous owner do not
        // stay on show under this point.
        if (row->SearchText().isEmpty()) {
            clearsearchrecordlist(row->SearchResultList());
            clearsearchresults();
        } else {
            // Cancels a start still pending from typing, because the search is done right here.
            searchtrigger->stop();
            findsearchresults();
        }
    } catch (const std::exception& e) {
        fault("routesearchpanelfocused", e);
    }
}

// Uses the selected result as a route point. Unlike Enter in a route point's box, it does not fall
// back to the first row when nothing is selected.
void Tgooglemapfuncframe::searchdirectionsbtnClick()
{
    try {
        if (stopping || searchresults.empty() || infodisplaypages->currentWidget() != searchresultsheet)
            return;
        const int i = activesearchresults->selectindex;
        if (i >= 0 && i < int(searchresults.size()))
            oninfoframerouteclick(searchresults[std::size_t(i)]);
    } catch (const std::exception& e) {
        fault("searchdirectionsbtnClick", e);
    }
}

// Fills a route point from a search result. The target is the point that owns the search,
// otherwise the last open one, otherwise the last point, whose place is then overwritten. Nothing
// happens on a map inside an editing panel.
void Tgooglemapfuncframe::oninfoframerouteclick(Tgoogleplaceframe* result)
{
    try {
        if (stopping || !result || googlemapinsideeditpanel(fownermap))
            return;
        Trouteitemframe* row = fsearchowner;
        if (!row)
            row = findnextroutepoint(true);
        if (!row)
            row = routesearchframes.back();
        // A copy, because filling the point may lock it, and routepanellockchange can then delete
        // the result rows. The result pointer is not used after this line.
        const zqplacerecord r = result->placerecord();
        row->setrouteinfo(r.placetype == gmstasset ? ritasset : ritaddress, r.locationlocked, r.location, r.placeid,
                          r.maintext, r.locationtext, r.searchtoken, r.itemid);
        functionpagesChange(1);
    } catch (const std::exception& e) {
        fault("oninfoframerouteclick", e);
    }
}

// Runs work on a thread of its own and keeps the thread in a list until it can be joined. The work
// has to catch its own exceptions, since one that leaves a thread ends the program.
void Tgooglemapfuncframe::startoneshot(std::function<void()> work)
{
    // Protects the list of threads for the whole call, both the clean-up and the new entry.
    std::lock_guard g(fdetailslock);
    // Finished requests are joined as new ones start.
    for (auto it = fdetailthreads.begin(); it != fdetailthreads.end();)
        if (it->done->load()) {
            // The flag is set after the work has returned, so this join hardly waits. It must come
            // before the erase: destroying a std::thread that is still joinable ends the program.
            it->thread.join();
            it = fdetailthreads.erase(it);
        } else {
            ++it;
        }
    // Shared by the thread and the list entry, so it stays valid whichever of the two lets go
    // first.
    auto done = std::make_shared<std::atomic<bool>>(false);
    fdetailthreads.push_back({std::thread([work = std::move(work), done] {
                                  work();
                                  *done = true;
                              }),
                              done});
}

// Fetches the position of a point known only by its place id. The lookup runs on its own thread,
// posts the position to the row, and afterwards reports that the lookup has ended, whether or not
// it found anything.
void Tgooglemapfuncframe::executeroutelocationdetails(Trouteitemframe* row)
{
    try {
        if (stopping) {
            row->enddetailsproc();
            return;
        }
        // Read from the row here, on the main thread; the lookup works with these copies and does
        // not touch the row.
        const QString placeid = row->PlaceID(), token = row->SearchToken();
        QPointer<Trouteitemframe> target(row);
        // The lookup has a cancel of the row's own: removing the row aborts it.
        // The row waits for its end a bounded time only, so the thread holds
        // the lookup's state, and reaches the row on the main thread.
        const std::shared_ptr<aroutedetailstate> state = row->DetailState();
        startoneshot([this, state, target, placeid, token] {
            // Asked before the request, by the client while it runs, and once more before the
            // answer is posted. Either the panel stopping or the row cancelling is enough.
            const auto cancelled = [this, state] { return stopping.load() || state->cancelled(); };
            try {
                if (!cancelled()) {
                    // A lookup function set in fdetailer takes the place of the web client. It
                    // gets no cancel test, so there the checks before and after the call have to
                    // do.
                    const auto d = fdetailer ? fdetailer(placeid, token) : fclient.details(placeid, token, cancelled);
                    if (d && d->status == QLatin1String("OK") && d->located && !cancelled()) {
                        const afloatpoint at = d->location;
                        QMetaObject::invokeMethod(
                            this,
                            [this, target, at] {
                                // Checked again on the main thread, because the row may have been
                                // removed or begun to stop while the call was queued.
                                if (!stopping && target && !target->stopping)
                                    target->setlocation(at);
                            },
                            Qt::QueuedConnection);
                    }
                }
            } catch (const std::exception& e) {
                fault("executeroutelocationdetails", e);
            }
            // Placed after the handler so that it is reached after an error too; the row may be
            // waiting for this signal.
            state->end();
            if (!stopping)
                QMetaObject::invokeMethod(
                    this,
                    [this, target] {
                        if (!stopping && target && !target->stopping)
                            target->detailsended();
                    },
                    Qt::QueuedConnection);
        });
    } catch (const std::exception& e) {
        // The thread was not started, so the end is reported here; otherwise the row would go on
        // waiting for it.
        row->enddetailsproc();
        fault("executeroutelocationdetails", e);
    }
}

// ---------------------------------------------------------------- map clicks, navigation, asset points

bool Tgooglemapfuncframe::maprouteclick(QWidget* edit, double longitude, double latitude)
{
    try {
        if (stopping || !edit || !focusedroutesearchpanel)
            return false;
        Trouteitemframe* row = focusedroutesearchpanel;
        // A map click sets a point only if the given box belongs to the focused point and that
        // point is open and empty; text already typed is not overwritten. Returning false tells
        // the caller that the click was not used.
        if (edit != row->searchlabel || row->Locked() || !row->searchlabel->text().isEmpty())
            return false;
        // The position comes first, because geocodemapcordinates reads it back from the row and
        // gives up on a point that is not locked.
        row->setlocation(setfloatpoint(longitude, latitude));
        geocodemapcordinates(row);
        // Goes on to the first point still open, so several clicks on the map can fill the route
        // one after another. When none is open the focus stays here.
        Trouteitemframe* next = findnextroutepoint(false);
        triggersetfocus(next ? next : row);
        return true;
    } catch (const std::exception& e) {
        fault("maprouteclick", e);
        return false;
    }
}

// Looks up the address for a position picked on the map. The point is usable meanwhile, since only
// its label and place id are still to come; a failed lookup leaves it as it is.
void Tgooglemapfuncframe::geocodemapcordinates(Trouteitemframe* row)
{
    if (stopping || !row->Locked())
        return;
    // The position travels with the request, so geocodeanswer can tell whether the point is still
    // the one that was asked about.
    const afloatpoint asked = row->Location();
    QPointer<Trouteitemframe> target(row);
    startoneshot([this, target, asked] {
        try {
            if (stopping)
                return;
            const auto reply = fgeocoder ? fgeocoder(asked) : fclient.geocode(asked);
            if (stopping || !reply)
                return;
            // Finding no address is an expected outcome and only logged, apart from the other
            // statuses, which are logged with their text.
            if (reply->status == QLatin1String("ZERO_RESULTS")) {
                vo::debuglog::value(QStringLiteral("geocodemapcordinates Result"), QStringLiteral("No Results"));
                return;
            }
            if (reply->status != QLatin1String("OK")) {
                vo::debuglog::value(QStringLiteral("geocodemapcordinates Result"),
                                    QStringLiteral("Error Result [") + reply->status + QLatin1Char(']'));
                return;
            }
            const QString address = reply->address, placeid = reply->placeid;
            QMetaObject::invokeMethod(
                this, [this, target, asked, address, placeid] { geocodeanswer(target, asked, address, placeid); },
                Qt::QueuedConnection);
        } catch (const std::exception& e) {
            fault("geocodemapcordinates", e);
        }
    });
}

// Runs on the main thread. The coordinates are compared exactly, which is sound because asked is
// an unaltered copy of the row's own values: an unmoved point matches to the last bit.
void Tgooglemapfuncframe::geocodeanswer(Trouteitemframe* row, const afloatpoint& asked, const QString& address,
                                        const QString& placeid)
{
    // An answer for a point moved or released meanwhile is dropped.
    if (stopping || !row || !row->Locked() || row->Location().x != asked.x || row->Location().y != asked.y)
        return;
    row->setPlaceID(placeid);
    row->settextlabel(address);
}

// Makes a given place a destination: the last open point, or the last point if all are locked,
// whose place is then replaced. The text serves as both label and location text, and the place has
// no search token and no asset, hence the empty string and 0.
void Tgooglemapfuncframe::triggernavigate(const afloatpoint& point, const QString& placeid,
                                          const QString& locationtext)
{
    try {
        if (stopping || googlemapinsideeditpanel(fownermap))
            return;
        Trouteitemframe* row = findnextroutepoint(true);
        if (!row)
            row = routesearchframes.back();
        // The delayed lock is switched on before the place goes in, and setlocked follows as the
        // last step, when the data is complete. triggerassetroute and routesearchdDnD keep the
        // same order.
        row->setDelayedlock(true);
        row->setrouteinfo(ritaddress, true, point, placeid, locationtext, locationtext, QString(), 0);
        row->setlocked(true);
        functionpagesChange(1);
    } catch (const std::exception& e) {
        fault("triggernavigate", e);
    }
}

// Makes an asset the start of the route, replacing whatever the first point held. Without a valid
// current position for the asset, nothing is changed.
void Tgooglemapfuncframe::triggerassetroute(std::uint32_t assetid, const QString& assetname)
{
    try {
        if (stopping || !datasystem || !datasystem->AssetTableManager)
            return;
        const auipositionrecord pos = datasystem->AssetTableManager->getassetposition(assetid);
        if (!pos.posvalid || !pos.posrecordvalid)
            return;
        Trouteitemframe* row = routesearchframes.front();
        row->setDelayedlock(true);
        row->setrouteinfo(ritasset, true, setfloatpoint(pos.longitude, pos.latitude), QString(), assetname,
                          pos.posdesc, QString(), assetid);
        row->setlocked(true);
        functionpagesChange(1);
    } catch (const std::exception& e) {
        fault("triggerassetroute", e);
    }
}

// Fills a point from assets dropped on it. Only the first asset of the selection is used, with its
// id in the first tag and its name in the second.
void Tgooglemapfuncframe::routesearchdDnD(Trouteitemframe* row)
{
    try {
        if (stopping)
            return;
        const QString selection = getxmltag(row->ProcessData(), QStringLiteral("assets"));
        const QString first = getxmltag(selection, 1);
        bool ok = false;
        // toUInt gives 0 for text that is no number, and ok tells that apart from a real 0;
        // neither can be used as an id, so both end the drop below.
        const std::uint32_t assetid = getxmltag(first, 1).toUInt(&ok);
        const QString name = getxmltag(first, 2);
        if (!ok || assetid == 0)
            return;
        Tmaptrackframe* live = livemap();
        // An asset on the live map makes a point of the asset kind. One not yet there is
        // registered first if the map is a managing one, and then counts as an asset too.
        // Otherwise the point is a plain address at the asset's present position and does not
        // follow it.
        arouteinfotype kind = ritaddress;
        if (live && live->getmapassets().contains(assetid)) {
            kind = ritasset;
        } else if (live && live->fmanagemap) {
            live->registermonitorasset(selection, getxmltag(row->ProcessData(), QStringLiteral("org")).toUInt(),
                                       false);
            kind = ritasset;
        }
        if (!datasystem || !datasystem->AssetTableManager)
            return;
        const auipositionrecord pos = datasystem->AssetTableManager->getassetposition(assetid);
        if (!pos.posvalid || !pos.posrecordvalid)
            return;
        row->setDelayedlock(true);
        row->setrouteinfo(kind, true, setfloatpoint(pos.longitude, pos.latitude), QString(), name, pos.posdesc,
                          QString(), assetid);
        row->setlocked(true);
    } catch (const std::exception& e) {
        fault("routesearchdDnD", e);
    }
}

// Ends the position subscription that routepanellockchange made for an asset point. It takes the
// id from the row, so it has to run while the row still holds that asset. Points of another kind
// have no subscription and are left alone.
void Tgooglemapfuncframe::closeroutepanel(Trouteitemframe* row)
{
    try {
        if (row->RouteInfoType() == ritasset)
            if (Tmaptrackframe* live = livemap())
                live->deregisterAssetSearchPosition(row->ObjectID(),
                                                    positionsubscription(row, &Trouteitemframe::posrecordupdate));
    } catch (const std::exception& e) {
        fault("closeroutepanel", e);
    }
}

void Tgooglemapfuncframe::routepanellockchange(Trouteitemframe* row)
{
    try {
        if (stopping)
            return;
        // Remembered before the reset, which clears the record; the choice of redraw at the end
        // depends on it.
        const bool wasactive = routerecord->Active();
        resetactiveroutes();
        if (row->Locked()) {
            if (row->RouteInfoType() == ritasset)
                if (Tmaptrackframe* live = livemap()) {
                    // A locked asset point follows its asset from now on. The close procedure is
                    // set together with the subscription, so the row can end it when it closes.
                    live->registerAssetSearchPosition(row->ObjectID(),
                                                      positionsubscription(row, &Trouteitemframe::posrecordupdate));
                    row->CloseProcedure = [this](Trouteitemframe* r) { closeroutepanel(r); };
                }
            // Leads the user to the next open point. Once all are locked there is nothing left to
            // search, so the rows are removed and the focus goes to the first point.
            if (Trouteitemframe* next = findnextroutepoint(false)) {
                triggersetfocus(next);
            } else {
                clearsearchresults();
                // If the first point owns the search, its record is emptied as well; the focus set
                // below then does not find old results in it.
                if (fsearchowner == routesearchframes.front())
                    clearsearchrecordlist(routesearchframes.front()->SearchResultList());
                triggersetfocus(routesearchframes.front());
            }
        } else {
            closeroutepanel(row);
            // The subscription has just been ended, so the procedure is removed and closing the
            // row later does not end it a second time.
            row->CloseProcedure = nullptr;
        }
        // Dropping an active route also cleared every point marker on the map, so all are drawn
        // again. Otherwise only this point's marker has changed.
        if (wasactive)
            displayroutemarkers();
        else
            updateroutemarker(row);
    } catch (const std::exception& e) {
        fault("routepanellockchange", e);
    }
}
