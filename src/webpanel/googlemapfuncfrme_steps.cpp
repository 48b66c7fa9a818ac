// The directions page of the side panel: the chosen route's header and step
// rows, stepping through them with clicks, keys and the wheel, the report of
// a manoeuvre without an icon, and the monitoring of the assets along the
// route with its progress reports.

#include "webpanel/googlemapfuncfrme.h"

#include "data/faultlog.h"
#include "data/gen3func.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "platform/debuglog/debuglog.h"
#include "shell/mainformservices.h"
#include "tracking/mapinfofrme.h"
#include "tracking/maptrackfrme.h"
#include "webpanel/directiondisplayfrme.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {

// One wheel event moves the step list by this many pixels, whatever the size of its delta.
constexpr int kStepWheelPixels = 15;
// Upper limit of the margin put around a step's end point in point zoom; setmapcurrentstep uses
// half the step's extent when that is smaller.
constexpr double kStepPointZoomMetres = 200;

// Coordinate text for a script argument. Fixed notation with eight decimals keeps what the default
// format would round away: 151.20931234 stays whole, where six significant digits give 151.209.
// QString::number writes a point whatever the locale, so the comma stays free to separate
// arguments.
QString stepcoord(double v)
{
    return QString::number(v, 'f', 8);
}

// Cuts an address at its first comma for the short route title: "Perth WA, Australia" gives "Perth
// WA". Text without a comma comes back whole.
QString firstpart(const QString& text)
{
    return text.section(QLatin1Char(','), 0, 0);
}

// Builds a scroll area whose rows sit in a vertical layout that ends in a stretch. The stretch
// takes the spare height, so a few rows stay together at the top. New rows must go in before it,
// as directiondisplayproc does.
QScrollArea* rowbox(QWidget* sheet, const char* name)
{
    auto* box = new QScrollArea(sheet);
    box->setObjectName(QLatin1String(name));
    box->setWidgetResizable(true);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 5, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    box->setWidget(holder);
    return box;
}

// The plain text format keeps route names and addresses from being read as markup.
QLabel* headerlabel(QWidget* parent, const char* name, int pixels, bool bold)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    l->setFont(f);
    return l;
}

// The switch has no default, so a compiler can warn when a new status is not handled; a value
// outside the listed ones reaches the last return and reads as unknown.
const char* routestatusword(aroutestatusvalue status)
{
    switch (status) {
    case rsvnone:
        return "Unknown";
    case rsvstart:
        return "Start of Trip";
    case rsvend:
        return "Arrived at Destination";
    case rsvonroute:
        return "On-Route";
    case rsvoffroute:
        return "OFF Route";
    case rsvinvalid:
        return "Invalid";
    }
    return "Unknown";
}

// What is left of a total, held at zero. Both values are unsigned, so a plain subtraction would
// wrap once more is done than planned: 300 - 320 would give 4294967276 instead of 0.
std::uint32_t remaining(std::uint32_t total, std::uint32_t done)
{
    return total > done ? total - done : 0;
}

} // namespace

// Fills the direction sheets with their controls and ties the direction record to the panel. It
// takes sheets 1 and 2 of infodisplaypages and sheet 2 of functionpages by index, adds to the
// layout of the parent of infodisplaypages and uses directionrecord, so these must exist
// beforehand. It also gives the sheets their layouts, and a widget takes no second layout, so it
// is to be run once.
void Tgooglemapfuncframe::setupdirectionpages()
{
    // The busy spinner under the result pages.
    QWidget* details = infodisplaypages->parentWidget();
    auto* bottom = new QWidget(details);
    bottom->setFixedHeight(20);
    auto* bl = new QHBoxLayout(bottom);
    bl->setContentsMargins(2, 0, 2, 0);
    bl->addStretch(1);
    mainspinner = new Tsmallspinner(bottom);
    mainspinner->setObjectName(QStringLiteral("mainspinner"));
    mainspinner->setToolTip(QStringLiteral("Refresh"));
    mainspinner->setimagetype(ssitfbb16);
    bl->addWidget(mainspinner);
    details->layout()->addWidget(bottom);

    routeresultsheet = infodisplaypages->widget(1);
    auto* rl = new QVBoxLayout(routeresultsheet);
    rl->setContentsMargins(0, 0, 0, 0);
    routedisplaybox = rowbox(routeresultsheet, "routedisplaybox");
    rl->addWidget(routedisplaybox);

    directionsresultsheet = infodisplaypages->widget(2);
    auto* dl = new QVBoxLayout(directionsresultsheet);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->setSpacing(0);
    auto* btns = new QWidget(directionsresultsheet);
    btns->setObjectName(QStringLiteral("directionsbtnspanel"));
    auto* bb = new QHBoxLayout(btns);
    bb->setContentsMargins(2, 0, 2, 0);
    bb->addStretch(1);
    directionscancelbtn = new QToolButton(btns);
    directionscancelbtn->setObjectName(QStringLiteral("directionscancelbtn"));
    directionscancelbtn->setToolTip(QStringLiteral("Close Directions"));
    directionscancelbtn->setText(QStringLiteral("Close"));
    directionscancelbtn->setAutoRaise(true);
    bb->addWidget(directionscancelbtn);
    dl->addWidget(btns);
    directionsdisplaybox = rowbox(directionsresultsheet, "directionsdisplaybox");
    dl->addWidget(directionsdisplaybox, 1);
    directionsdisplaybox->installEventFilter(this);

    QWidget* directionsheet = functionpages->widget(2);
    auto* sl = new QVBoxLayout(directionsheet);
    sl->setContentsMargins(0, 0, 0, 0);
    directionsinfopanel = new QWidget(directionsheet);
    directionsinfopanel->setObjectName(QStringLiteral("directionsinfopanel"));
    directionsinfopanel->setFixedHeight(directionpaneldefheight);
    sl->addWidget(directionsinfopanel);
    sl->addStretch(1);
    auto* il = new QVBoxLayout(directionsinfopanel);
    il->setContentsMargins(0, 0, 0, 0);
    directionrouteinfopages = new QStackedWidget(directionsinfopanel);
    directionrouteinfopages->setObjectName(QStringLiteral("directionrouteinfopages"));
    il->addWidget(directionrouteinfopages);
    directionroutedirectionsheet = new QWidget(directionrouteinfopages);
    directionroutedirectionsheet->setObjectName(QStringLiteral("directionroutedirectionsheet"));
    directionroutefollowassetsheet = new QWidget(directionrouteinfopages);
    directionroutefollowassetsheet->setObjectName(QStringLiteral("directionroutefollowassetsheet"));
    // The sheet starts with an empty layout; directiondisplayproc puts the asset's info frame into
    // it when the route follows an asset.
    new QVBoxLayout(directionroutefollowassetsheet);
    directionroutefollowassetsheet->layout()->setContentsMargins(0, 0, 0, 0);
    directionrouteinfopages->addWidget(directionroutedirectionsheet);
    directionrouteinfopages->addWidget(directionroutefollowassetsheet);
    auto* hl = new QVBoxLayout(directionroutedirectionsheet);
    hl->setContentsMargins(6, 4, 4, 2);
    hl->setSpacing(2);
    directionsroutename = headerlabel(directionroutedirectionsheet, "directionsroutename", 16, false);
    directionsroutename->setWordWrap(true);
    auto* line = new QHBoxLayout;
    directionsroutetime = headerlabel(directionroutedirectionsheet, "directionsroutetime", 13, true);
    directionsroutedistance = headerlabel(directionroutedirectionsheet, "directionsroutedistance", 13, false);
    directionsrouteeta = headerlabel(directionroutedirectionsheet, "directionsrouteeta", 13, false);
    directionsrouteeta->setText(QStringLiteral("ETA 16:24"));
    // Nothing fills the arrival estimate here: the progress goes to the debug log.
    directionsrouteeta->hide();
    line->addWidget(directionsroutetime);
    line->addWidget(directionsroutedistance);
    line->addStretch(1);
    line->addWidget(directionsrouteeta);
    hl->addWidget(directionsroutename);
    hl->addLayout(line);
    hl->addStretch(1);
    directionrouteinfopages->setCurrentWidget(directionroutedirectionsheet);
    // The height that directiondisplayproc and resetdirectionpanels go back to after the panel has
    // grown for an asset's info frame.
    directionpaneldefheight = directionsinfopanel->height();

    connect(directionscancelbtn, &QToolButton::clicked, this, [this] { directionscancelbtnClick(); });
    directionrecord->setDirectionEngine(true);
    // The callbacks hold a bare pointer to this panel, so they must be emptied before it goes,
    // which stopdirections does.
    directionrecord->AssetPosRegister = [this](arouterecordobject* r) { registerdirectionassetpositions(r); };
    directionrecord->AssetPosDeregister = [this](arouterecordobject* r) { deregisterdirectionassetpositions(r); };
    directionrecord->RouteDisplayChange = [this](arouterecordobject* r) { routedisplaychanged(r); };
}

// The destructor's part: no hook, and no asset reports any more.
void Tgooglemapfuncframe::stopdirections()
{
    // The application filter goes first, so no key or wheel event is handled while the rows are
    // being taken down.
    sethookedappevents(false);
    if (directionrecord) {
        // The registrations go while the panel is whole; the tracking map's
        // lock makes sure no report is running once they are gone.
        directionrecord->clear();
        // Emptied after the clear, not before: a deregistration that clear asks for has to find
        // its callback still set.
        directionrecord->AssetPosRegister = nullptr;
        directionrecord->AssetPosDeregister = nullptr;
        directionrecord->RouteDisplayChange = nullptr;
    }
    for (Troutedisplayframe* row : routeresults)
        delete row;
    routeresults.clear();
    for (Tdirectiondisplayframe* row : directionresults)
        delete row;
    directionresults.clear();
    // The pointer is set to null after the delete, so a later call of this method or of
    // cleardirectionresults deletes nothing twice.
    delete fdirectioninfoframe;
    fdirectioninfoframe = nullptr;
}

// Shows the record's current route: the web page gets the drawing as a script call, then
// directiondisplayproc builds the header and rows. Without an active route the page call is left
// out and the panel is still rebuilt, which clears the old rows.
void Tgooglemapfuncframe::setdirectionsbuild()
{
    try {
        if (stopping)
            return;
        if (directionrecord->Active()) {
            // The call has the form changeDirections(route,'json',flag). The JSON stands inside
            // single quotes, so it has to go through pagestringliteral before it is joined in.
            pagecall(QStringLiteral("changeDirections(") + QString::number(directionrecord->ActiveRoute())
                     + QStringLiteral(",'") + pagestringliteral(directionrecord->MapDisplayJSON())
                     + QStringLiteral("',") + bool2num(forceboundsreset) + QLatin1Char(')'));
            // The map's focused asset is paused while directions are displayed;
            // resetdirectionpanels lets it go on.
            if (fownermap)
                fownermap->setfocusedassetpaused(true);
        }
        directiondisplayproc();
    } catch (const std::exception& e) {
        fault("setdirectionsbuild", e);
    }
    // The reset of the bounds is asked for one build at a time, so the flag falls here after a
    // fault as well.
    forceboundsreset = false;
}

// Puts the page back to showing no directions: rows and asset frame deleted, header texts empty,
// no current step (-1), full zoom. The record itself is not touched, so the caller may go on
// reading the route. The rows are deleted at once, so this must not run from inside a callback of
// a row, which would return into a deleted object.
void Tgooglemapfuncframe::cleardirectionresults()
{
    for (Tdirectiondisplayframe* row : directionresults)
        delete row;
    directionresults.clear();
    delete fdirectioninfoframe;
    fdirectioninfoframe = nullptr;
    directionsroutename->clear();
    directionsroutetime->clear();
    directionsroutedistance->clear();
    fcurrentstepid = -1;
    fdirectionzoomtype = dztfull;
    infodisplaypages->setCurrentWidget(infoblanksheet);
    directionrouteinfopages->setCurrentWidget(directionroutedirectionsheet);
}

// Rebuilds the header and the step rows from the first route of the record. The rows are made
// anew, not updated, so the current step and the zoom kind start afresh with every successful
// clearing.
void Tgooglemapfuncframe::directiondisplayproc()
{
    if (stopping)
        return;
    QWidget* holder = directionsdisplaybox->widget();
    // Painting of the holder is held back while the rows are exchanged. It is turned on again
    // after the catch, so a fault midway does not leave the list frozen.
    holder->setUpdatesEnabled(false);
    try {
        // Points into the record's own list. It stays valid through the clearing below, which
        // deletes widgets and leaves the record alone.
        const arouterouteRecord* route =
            directionrecord->Routes().empty() ? nullptr : &directionrecord->Routes().front();
        cleardirectionresults();
        directionsinfopanel->setFixedHeight(directionpaneldefheight);
        if (directionrecord->Active() && route && !route->steps.empty()) {
            // The title joins the two shortened addresses and the summary, for example "Perth WA
            // to Bunbury WA via Forrest Hwy".
            directionsroutename->setText(firstpart(route->startlocation.text) + QStringLiteral(" to ")
                                         + firstpart(route->endlocation.text) + QStringLiteral(" via ")
                                         + route->summary);
            directionsroutetime->setText(route->duration.text);
            directionsroutedistance->setText(QLatin1Char('(') + route->distance.text + QLatin1Char(')'));
            // A route that follows an asset shows that asset's info frame in place of the title
            // page. The texts above are set in either case.
            if (directionrecord->ActiveAsset().assetid != routeassetnone) {
                directionrouteinfopages->setCurrentWidget(directionroutefollowassetsheet);
                fdirectioninfoframe = new Tmapinfoframe(this);
                directionroutefollowassetsheet->layout()->addWidget(fdirectioninfoframe);
                // The asset id and the live map are handed over before loadassetinfo, so that the
                // load has both.
                fdirectioninfoframe->fassetid = directionrecord->ActiveAsset().assetid;
                if (Tmaptrackframe* live = livemap())
                    fdirectioninfoframe->setactivemap(live);
                fdirectioninfoframe->loadassetinfo();
                // The panel grows for a tall info frame and does not shrink below its default:
                // with a default of 60, a hint of 90 gives 90 and a hint of 40 gives 60.
                directionsinfopanel->setFixedHeight(std::max(directionpaneldefheight,
                                                             fdirectioninfoframe->sizeHint().height()));
            }
        }
        // Taken after the info frame has had its say, since it follows the panel's final height.
        functionpages->setFixedHeight(directionsinfopanel->height() + 20);
        auto* layout = static_cast<QVBoxLayout*>(holder->layout());
        if (route)
            for (std::size_t i = 0; i < route->steps.size(); ++i) {
                const arouteStepRecord& step = route->steps[i];
                auto* row = new Tdirectiondisplayframe(holder);
                row->setObjectName(routerowname("SP"));
                // The row's number is the index of its step and also its own index in
                // directionresults. setmapcurrentstep, gotodisplaypanel and the scrolling rely on
                // the two being the same.
                row->fstepno = std::int32_t(i);
                // Set before the details, so that a missing icon noticed while they are filled in
                // can already be reported.
                row->ficonlogmessage = [this](Tdirectiondisplayframe* r) { directionsmissingicon(r); };
                row->setdirectiondetails(step.maneuver, step.instructions, step.duration.value, step.distance.value,
                                         step.addedinfo);
                row->fdblclickevent = [this](Tdirectiondisplayframe* r) { ondirectionspaneldblclick(r); };
                row->fonclickevent = [this](Tdirectiondisplayframe* r) { ondirectionspanelclick(r); };
                row->fdirectionicondblclick = [this](Tdirectiondisplayframe* r) { ondirectionsicondblclick(r); };
                row->fframeresize = [this](Tdirectiondisplayframe* r) { ondirectionsframeresize(r); };
                // The last layout item is the stretch of rowbox, so the row goes in just before
                // it. With three rows present count() is 4 and the new row gets index 3, after the
                // others.
                layout->insertWidget(layout->count() - 1, row);
                directionresults.push_back(row);
            }
    } catch (const std::exception& e) {
        fault("directiondisplayproc", e);
    }
    holder->setUpdatesEnabled(true);
    holder->update();
    // Decided by the rows that were really made, so an empty route, or a fault before the first
    // row, shows the blank sheet.
    infodisplaypages->setCurrentWidget(directionresults.empty() ? infoblanksheet : directionsresultsheet);
}

// Reports a manoeuvre for which a row found no icon, together with the start, via points and end
// of the route, so the case can be found again. The text is put together here and sent later
// through the event queue.
void Tgooglemapfuncframe::directionsmissingicon(Tdirectiondisplayframe* row)
{
    try {
        if (stopping || !row)
            return;
        QString report;
        if (!directionrecord->Routes().empty()) {
            const arouterouteRecord& r = directionrecord->Routes().front();
            report = addxmltag(report, QStringLiteral("start"), r.startlocation.text);
            // Each via point gets a numbered tag, from via-0 on, holding latitude (y) and then
            // longitude (x) with five decimals.
            for (std::size_t i = 0; i < r.viapoints.size(); ++i)
                report = addxmltag(report, QStringLiteral("via-") + QString::number(i),
                                   QString::number(r.viapoints[i].location.y, 'f', 5) + QLatin1Char(',')
                                       + QString::number(r.viapoints[i].location.x, 'f', 5));
            report = addxmltag(report, QStringLiteral("end"), r.endlocation.text);
        }
        const QString text = QStringLiteral("Missing Direction Icon : ") + report + row->ficoninfodetail;
        // The queued call carries the finished text and not the row, which may be deleted before
        // the call runs. The panel is the context object, so Qt drops the call if the panel goes
        // first.
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                if (stopping)
                    return;
                if (amainformservices* s = mainformservices())
                    s->systemlogmessage(text);
            },
            Qt::QueuedConnection);
    } catch (const std::exception& e) {
        fault("directionsmissingicon", e);
    }
}

// Makes the row's step the current one, tells the page and moves the map view to it. When the row
// is already current, toggle decides: true ends the selection and shows the whole route again,
// false keeps the step and sets the view anew. Clicks and keys pass true, the double click on the
// icon passes false.
void Tgooglemapfuncframe::setmapcurrentstep(Tdirectiondisplayframe* row, bool toggle)
{
    try {
        if (stopping || !row || directionrecord->Routes().empty())
            return;
        bool changed = false;
        if (row->fstepno == fcurrentstepid) {
            if (toggle) {
                fcurrentstepid = -1;
                row->setselected(false);
                changed = true;
            }
        } else {
            // The old row is found by its step number while fcurrentstepid still holds the old
            // value, so this loop must come before the assignment below.
            for (Tdirectiondisplayframe* r : directionresults)
                if (r->fstepno == fcurrentstepid)
                    r->setselected(false);
            fcurrentstepid = row->fstepno;
            changed = true;
        }
        if (changed) {
            // The page is told of a change of step only; -1 means that no step is current.
            pagecall(QStringLiteral("changeroutestep(") + QString::number(fcurrentstepid) + QLatin1Char(')'));
            updatedirectionssearchscrollbar();
        }
        const arouterouteRecord& route = directionrecord->Routes().front();
        // The view starts as the whole route and is narrowed below when there is a current step,
        // so a selection just ended leaves the full bounds in place.
        afloatrect view = route.bounds;
        afloatpoint centre = CalcRectCentroid(view);
        if (fcurrentstepid >= 0 && std::size_t(fcurrentstepid) < route.steps.size()) {
            const arouteStepRecord& step = route.steps[std::size_t(fcurrentstepid)];
            // Here the row is the current step's: either it was so already or it was made so
            // above.
            row->setselected(true);
            centre = step.endlocation;
            if (fdirectionzoomtype == dztfull) {
                view = step.bounds;
            } else {
                // Half the step's extent, rounded and limited to 200, becomes the margin on the
                // four sides of the end point: an extent of 300 gives 150, one of 1000 gives 200.
                // Short steps are thus seen closer than long ones.
                const int d = int(std::min(kStepPointZoomMetres, std::round(maxareadistance(step.bounds) / 2)));
                view = increaseextents(setfloatrect(centre.x, centre.y, centre.x, centre.y), TRect{d, d, d, d});
            }
        }
        // With the zoom locked on the owner map the view is moved to the step's end without
        // changing the scale. With no current step the whole route is fitted even then.
        if (fownermap && fownermap->fzoomlocked && fcurrentstepid >= 0)
            pagecall(QStringLiteral("pantocenter(") + stepcoord(centre.x) + QLatin1Char(',') + stepcoord(centre.y)
                     + QLatin1Char(')'));
        else
            pagecall(zoomscript(view));
    } catch (const std::exception& e) {
        fault("setmapcurrentstep", e);
    }
}

// True when the keyboard focus is on the web page or on a control that belongs to the owner map.
// With no focus widget or no owner map the answer is false.
bool Tgooglemapfuncframe::mapownsfocus() const
{
    const QWidget* w = QApplication::focusWidget();
    if (!w || !fownermap)
        return false;
    return w == fownermap->getmapwebpage() || IsOwnerOfControl(w, fownermap);
}

// A click selects a step only when the map already has the focus; otherwise it just gives the map
// the focus. The keys handled in appeventsMessage are refused while another control has the focus,
// so this first click also prepares them.
void Tgooglemapfuncframe::ondirectionspanelclick(Tdirectiondisplayframe* row)
{
    if (stopping || !row)
        return;
    if (mapownsfocus())
        setmapcurrentstep(row, true);
    else if (fownermap)
        fownermap->FocusOnMap();
}

void Tgooglemapfuncframe::ondirectionspaneldblclick(Tdirectiondisplayframe*)
{
    if (stopping)
        return;
    if (fownermap)
        fownermap->FocusOnMap();
    vo::debuglog::message(QStringLiteral("Directions Panel DBL Click"));
}

// Switches between showing a step's full bounds and the close view of its end point, then applies
// the new kind to this row. The false argument matters: with true, a row that is already current
// would lose its selection.
void Tgooglemapfuncframe::ondirectionsicondblclick(Tdirectiondisplayframe* row)
{
    if (stopping || !row)
        return;
    if (fownermap)
        fownermap->FocusOnMap();
    fdirectionzoomtype = fdirectionzoomtype == dztfull ? dztpoint : dztfull;
    setmapcurrentstep(row, false);
}

// A row that changes height moves the rows below it, so the current one is brought back to its
// place.
void Tgooglemapfuncframe::ondirectionsframeresize(Tdirectiondisplayframe*)
{
    if (!stopping)
        updatedirectionssearchscrollbar();
}

// Turns a key into a move of the current step. It needs an active route of at least two steps and
// a step already current, so the keys do not start a selection by themselves.
void Tgooglemapfuncframe::gotodisplaypanel(int key)
{
    try {
        if (stopping || !directionrecord->Active() || directionrecord->Routes().empty())
            return;
        const int n = int(directionrecord->Routes().front().steps.size());
        // The rows must match the steps in number, because the target below indexes
        // directionresults.
        if (n <= 1 || fcurrentstepid < 0 || int(directionresults.size()) != n)
            return;
        int target = -1;
        switch (key) {
        case Qt::Key_Escape:
            // Targeting the current step with toggle set ends the selection, and the map returns
            // to the whole route.
            target = fcurrentstepid;
            break;
        case Qt::Key_End:
            // At the last step End gives -1, no move. Naming the current step again would end its
            // selection, as Escape does. Home, Up and Down are guarded in the same way: of five
            // steps, Down at index 4 does nothing.
            target = fcurrentstepid == n - 1 ? -1 : n - 1;
            break;
        case Qt::Key_Home:
            target = fcurrentstepid == 0 ? -1 : 0;
            break;
        case Qt::Key_Up:
            target = fcurrentstepid > 0 ? fcurrentstepid - 1 : -1;
            break;
        case Qt::Key_Down:
            target = fcurrentstepid < n - 1 ? fcurrentstepid + 1 : -1;
            break;
        default:
            break;
        }
        if (target >= 0)
            setmapcurrentstep(directionresults[std::size_t(target)], true);
    } catch (const std::exception& e) {
        fault("gotodisplaypanel", e);
    }
}

// Scrolls the list so that the current step's row begins at the top edge of the visible part.
// Nothing happens without a current step, while another sheet is showing, or when the rows need no
// scrolling.
void Tgooglemapfuncframe::updatedirectionssearchscrollbar()
{
    try {
        if (stopping || infodisplaypages->currentWidget() != directionsresultsheet || fcurrentstepid < 0
            || std::size_t(fcurrentstepid) >= directionresults.size())
            return;
        QScrollBar* bar = directionsdisplaybox->verticalScrollBar();
        if (!bar || !directionsdisplaybox->isVisible() || bar->maximum() <= 0)
            return;
        const Tdirectiondisplayframe* row = directionresults[std::size_t(fcurrentstepid)];
        // The position is relative to the viewport, so it already contains the present scrolling
        // and is exactly the distance still to go.
        const QRect r(row->mapTo(directionsdisplaybox->viewport(), QPoint(0, 0)), row->size());
        vo::debuglog::value(QStringLiteral("xx Panel Clientrect"), QStringLiteral("%1,%2,%3,%4")
                                                                      .arg(r.left())
                                                                      .arg(r.top())
                                                                      .arg(r.right())
                                                                      .arg(r.bottom()));
        const QRect box = directionsdisplaybox->viewport()->rect();
        vo::debuglog::value(QStringLiteral("xx Scrollbox Rect"),
                            QStringLiteral("%1,%2,%3,%4").arg(box.left()).arg(box.top()).arg(box.right()).arg(box.bottom()));
        vo::debuglog::value(QStringLiteral("xx Scroll Position"), bar->value());
        if (r.top() != 0) {
            // At scroll value 100 a row lying 40 below the top edge gives 140, and one cut off 30
            // above it gives 70. The bar limits the value to its range, so the last rows may stay
            // below the top.
            bar->setValue(bar->value() + r.top());
            vo::debuglog::value(QStringLiteral("xx New Scroll Position"), bar->value());
        }
    } catch (const std::exception& e) {
        fault("updatedirectionssearchscrollbar", e);
    }
}

// Ends the directions altogether: the page drops its routes, the focused asset goes on, the record
// is cleared, and the rows and the grown header go. Unlike cleardirectionresults alone, this also
// gives up the route.
void Tgooglemapfuncframe::resetdirectionpanels()
{
    pagecall(QStringLiteral("clearallRoutes()"));
    if (fownermap)
        fownermap->setfocusedassetpaused(false);
    directionrecord->clear();
    cleardirectionresults();
    directionsinfopanel->setFixedHeight(directionpaneldefheight);
}

void Tgooglemapfuncframe::directionscancelbtnClick()
{
    try {
        if (!stopping)
            resetdirectionpanels();
    } catch (const std::exception& e) {
        fault("directionscancelbtnClick", e);
    }
}

void Tgooglemapfuncframe::sethookedappevents(bool on)
{
    // fhooked keeps installing and removing in pairs, so repeated calls with the same value change
    // nothing. qApp is null once the application object is gone.
    if (on == fhooked || !qApp)
        return;
    fhooked = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

// Handles keys and wheel for the step list before the target widget gets them. Returning true
// consumes the event; false lets it go its normal way.
bool Tgooglemapfuncframe::appeventsMessage(QObject*, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Tested first, because an application-wide filter sees the events of the whole program and
    // nearly all of them end here.
    if ((type != QEvent::KeyPress && type != QEvent::Wheel) || stopping)
        return false;
    try {
        const bool listshowing = infodisplaypages->currentWidget() == directionsresultsheet
                                 && directionsdisplaybox->isVisible();
        const QWidget* focus = QApplication::focusWidget();
        // Having no focus widget at all does not count as another owner, so keys and wheel still
        // work then.
        const bool otherowner = focus && !mapownsfocus();
        if (type == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            vo::debuglog::value(QStringLiteral("Appevent Key Down"), key);
            if (!listshowing || fcurrentstepid < 0)
                return false;
            if (otherowner) {
                vo::debuglog::message(QStringLiteral("Not Owner - Exit"));
                return false;
            }
            switch (key) {
            case Qt::Key_Escape:
            case Qt::Key_End:
            case Qt::Key_Home:
            case Qt::Key_Up:
            case Qt::Key_Down:
                // The key is consumed even when gotodisplaypanel makes no move, so Down at the
                // last step does not reach the map.
                gotodisplaypanel(key);
                return true;
            default:
                return false;
            }
        }
        auto* wheel = static_cast<QWheelEvent*>(event);
        QScrollBar* bar = directionsdisplaybox->verticalScrollBar();
        if (!listshowing || !bar->isVisible() || otherowner)
            return false;
        const QPoint at = wheel->globalPosition().toPoint();
        // The wheel event may be addressed to some other widget, so the pointer is compared with
        // the box in screen coordinates.
        const QRect screen(directionsdisplaybox->mapToGlobal(QPoint(0, 0)), directionsdisplaybox->size());
        if (!checkscreenwithin(longrect(screen.left(), screen.top(), screen.right(), screen.bottom()),
                               alongpoint{at.x(), at.y()}))
            return false;
        // Only the sign of the delta is used. A positive one scrolls towards the first step.
        bar->setValue(bar->value() + (wheel->angleDelta().y() > 0 ? -kStepWheelPixels : kStepWheelPixels));
        return true;
    } catch (const std::exception& e) {
        fault("appeventsMessage", e);
    }
    return false;
}

// ---------------------------------------------------------------- monitoring

namespace {

// The procedure that follows the work asset of the record: the assigned
// asset's progress, or a route asset's point.
zqpositionsubscription directionsubscription(Tgooglemapfuncframe* panel, const arouterecordobject& record)
{
    // Registering and deregistering both come here to build the subscription, so the record's work
    // asset must be the same at both times for the two to match.
    return record.WorkAssetRecord().assignedasset
               ? positionsubscription(panel, &Tgooglemapfuncframe::directionassetposition)
               : positionsubscription(panel, &Tgooglemapfuncframe::directionwaypointposition);
}

} // namespace

void Tgooglemapfuncframe::registerdirectionassetpositions(arouterecordobject* record)
{
    try {
        if (stopping || !record)
            return;
        // Without a live map there are no position reports to register for, and the directions are
        // shown without monitoring.
        if (Tmaptrackframe* live = livemap())
            live->registerAssetSearchPosition(record->WorkAssetRecord().assetid, directionsubscription(this, *record));
    } catch (const std::exception& e) {
        fault("registerdirectionassetpositions", e);
    }
}

// Also while stopping: a registration left behind would report to a panel gone.
void Tgooglemapfuncframe::deregisterdirectionassetpositions(arouterecordobject* record)
{
    try {
        if (!record)
            return;
        if (Tmaptrackframe* live = livemap())
            live->deregisterAssetSearchPosition(record->WorkAssetRecord().assetid,
                                                directionsubscription(this, *record));
    } catch (const std::exception& e) {
        fault("deregisterdirectionassetpositions", e);
    }
}

// Takes a position of the assigned asset and passes it to the direction record through the event
// queue, with its own copy of the report.
void Tgooglemapfuncframe::directionassetposition(const auipositionrecord& record)
{
    if (stopping)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, record] {
            // Both tests are made again at delivery: in the meantime the panel may have begun to
            // stop or the record may follow another asset.
            if (!stopping && directionrecord->ActiveAsset().assetid == record.assetid)
                directionrecord->registerassetposrecordupdate(record);
        },
        Qt::QueuedConnection);
}

// The same path for a route asset's point. There is no comparison with the active asset here, as
// the report is about a point of the route and not about the asset that travels it.
void Tgooglemapfuncframe::directionwaypointposition(const auipositionrecord& record)
{
    if (stopping)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, record] {
            if (!stopping)
                directionrecord->assetwaypointposrecordupdate(record);
        },
        Qt::QueuedConnection);
}

void Tgooglemapfuncframe::routedisplaychanged(arouterecordobject* record)
{
    // Changes of another record are not this panel's, and while a report is waiting in the queue a
    // further change needs none of its own.
    if (stopping || record != directionrecord.get() || froutedisplaypending)
        return;
    // A burst of changes gives at least one report, written after the change.
    froutedisplaypending = true;
    QMetaObject::invokeMethod(this, [this] { routedisplaytriggered(); }, Qt::QueuedConnection);
}

void Tgooglemapfuncframe::routedisplaytriggered()
{
    // Lowered before the report is written, so a change arriving from now on queues a new one,
    // even if this one ends early.
    froutedisplaypending = false;
    try {
        if (stopping || !directionrecord->Active() || directionrecord->Routes().empty())
            return;
        const arouterecordobject& r = *directionrecord;
        const arouteStatusRecord& status = r.ActiveRouteStatus();
        vo::debuglog::message(QStringLiteral("========= ") + r.ActiveAsset().assetname + QStringLiteral(" ========="));
        vo::debuglog::message(r.ActiveAsset().location.text);
        vo::debuglog::message(QLatin1String(routestatusword(status.status)));
        if (!status.validroute)
            vo::debuglog::message(QStringLiteral("##### Route Invalid #####"));
        // The live status is used while it names a step; failing that, the completed status if its
        // route is valid. With neither there is no progress to count and the report ends after the
        // status word.
        const arouteStatusRecord* use = status.stepno >= 0                  ? &status
                                        : r.CompletedStatus().validroute ? &r.CompletedStatus()
                                                                         : nullptr;
        if (!use)
            return;
        const arouterouteRecord& route = r.Routes().front();
        // Time and distance still to go, from the route's totals. With 3600 seconds in total and
        // 900 done, 2700 remain, and at 14:00 the arrival is logged as 14:45.
        const std::uint32_t t = remaining(route.duration.value, use->durationdone);
        const std::uint32_t d = remaining(route.distance.value, use->distancedone);
        const QString six(6, QLatin1Char(' ')), seven(7, QLatin1Char(' '));
        vo::debuglog::message(QStringLiteral("ETA : ")
                              + QDateTime::currentDateTime().addSecs(qint64(t)).toString(QStringLiteral("hh:mm")));
        vo::debuglog::message(six + minutedesctimediff(t));
        vo::debuglog::message(six + distancedesc(d));
        vo::debuglog::message(six);
        vo::debuglog::message(QStringLiteral("Step : ") + QString::number(use->stepno));
        // The same remainder within the step, from the step's own totals.
        vo::debuglog::message(seven + distancedesc(remaining(use->stepdistance, use->stepdistancedone)));
        vo::debuglog::message(seven + minutedesctimediff(remaining(use->stepduration, use->stepdurationdone)));
    } catch (const std::exception& e) {
        fault("routedisplaytriggered", e);
    }
}
