// Directions on the routes page: the request through the map page or the map
// web service, the alternative routes as rows and lines on the map, their
// selection, zooms and the page's feedback on dragged and clicked routes.

#include "webpanel/googlemapfuncfrme.h"

#include "data/faultlog.h"
#include "data/globals.h"
#include "foundation/smallbusypanel.h"
#include "foundation/uniqueid.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "platform/debuglog/debuglog.h"
#include "webpanel/routedisplayfrme.h"
#include "webpanel/routeitemfrme.h"
#include "webservice/directionfeedback.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Fixed notation with a point as decimal sign, whatever the locale: 4.5 gives 4.50000000. A
// decimal comma or an exponent would break the argument lists these numbers are joined into.
QString dircoord(double v)
{
    return QString::number(v, 'f', 8);
}

// Margin handed to increaseextents for each of the four sides when the zoom is on a route's start
// or end, because a single point gives a rectangle without size.
constexpr int kRouteZoomMetres = 250;

} // namespace

// Object name for a row: the prefix as given, then the panel identity in upper-case hexadecimal,
// padded to eight digits. Identity 6699 with "RP" gives RP00001A2B.
QString routerowname(const char* prefix)
{
    return QLatin1String(prefix) + QString::number(getpanelidentity(), 16).rightJustified(8, QLatin1Char('0')).toUpper();
}

// Returns the inside of the literal without the quotes, which the caller adds. They must be single
// quotes, since a double quote passes through unescaped. O'Hare becomes O\'Hare.
QString Tgooglemapfuncframe::pagestringliteral(const QString& text)
{
    // Everything that could end the literal, the line or the script is
    // written as an escape, so that the page gets the text as it is.
    QString out;
    out.reserve(text.size() + 16);
    // Null at the start, so a slash that opens the text is not taken for one that follows "<".
    QChar prev;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        // Doubling keeps the escapes that JSON text already carries: \" goes out as \\" and the
        // page's script reads \" again, which its JSON parser needs.
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\'':
            out += QStringLiteral("\\'");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        // A script reads \/ as a plain slash, so the page still gets the same text. Other slashes,
        // as in a/b, stay as they are.
        case '/':
            // "</script>" never closes anything, wherever the script is put.
            out += prev == QLatin1Char('<') ? QStringLiteral("\\/") : QStringLiteral("/");
            break;
        default:
            if (u < 0x20 || u == 0x7F || u == 0x2028 || u == 0x2029)
                out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
        // Holds the source character, not its escape, so the "<" test works on the text itself.
        prev = c;
    }
    return out;
}

// Without an owner map the script is dropped silently, so callers need no check of their own.
void Tgooglemapfuncframe::pagecall(const QString& script)
{
    if (fownermap)
        fownermap->executegmcommand(script);
}

// Builds the page call from left, top, right and bottom in that order. It sends nothing; the
// caller passes the result to pagecall.
QString Tgooglemapfuncframe::zoomscript(const afloatrect& r) const
{
    return QStringLiteral("zoomtoextents(") + dircoord(r.left) + QLatin1Char(',') + dircoord(r.top) + QLatin1Char(',')
           + dircoord(r.right) + QLatin1Char(',') + dircoord(r.bottom) + QLatin1Char(')');
}

// Refills routerecord from the route point rows, then asks either the map page or the web service.
// The answers come back through directionresultreceived or getdirectionscompleted, and both end in
// setroutesbuild.
void Tgooglemapfuncframe::getdirectionsbtnClick()
{
    try {
        if (stopping)
            return;
        // Stays set until the answer arrives: setroutesbuild passes it to the page and then clears
        // it.
        forceboundsreset = true;
        // This test comes before the record is cleared, so a row found here leaves the routes
        // already shown untouched.
        if (findnextroutepoint(false))
            return;
        // The request is rebuilt from nothing. The rows run from start to end, so the first
        // request point is the origin and the last the destination.
        routerecord->clear();
        for (const Trouteitemframe* row : routesearchframes) {
            if (!row->LocationValid())
                return;
            aroutewaypointrecord p;
            // Asset rows are marked as not fixed; rows of other kinds keep a fixed location.
            p.fixedlocation = row->RouteInfoType() != ritasset;
            p.locationname = row->TextLabel();
            p.locationid = std::int32_t(row->ObjectID());
            p.location.text = row->TextLabel();
            p.location.location = row->Location();
            routerecord->addrequestpoint(p);
        }
        mainspinner->setactive(true);
        // Without its web page the map would drop the page's request, and a
        // page whose map library never loaded (no way out to it) holds the
        // request for ever: the spinner would turn for ever, so the web service
        // answers then.
        const bool pageready = fownermap && fownermap->getactivemaptype() == mftgm && fownermap->getgmmapready();
        // Holding Ctrl forces the web service even when the page is ready. The test hook is
        // checked for being set before it is called, as calling an empty std::function throws.
        const bool webservice = isCtrlDown() || !pageready || (fusewebservicedirections && fusewebservicedirections());
        if (!webservice) {
            getdirectionsweb();
            return;
        }
        // The coordinates are copied out here because the request runs on another thread, while
        // routerecord belongs to the main thread and may change meanwhile.
        std::vector<afloatpoint> points;
        for (const aroutewaypointrecord& p : routerecord->Request())
            points.push_back(p.location.location);
        // A new number makes older requests stale. If request 4 is still running when this becomes
        // 5, the answer carrying 4 is dropped in getdirectionscompleted.
        const std::uint64_t serial = ++fdirectionserial;
        startoneshot([this, points = std::move(points), serial] { getdirections(points, serial); });
    } catch (const std::exception& e) {
        fault("getdirectionsbtnClick", e);
    }
}

// Works from routerecord rather than the rows, so directionchangereceived can call it again after
// the page's feedback has altered the record. It needs at least an origin and a destination.
void Tgooglemapfuncframe::getdirectionsweb()
{
    try {
        if (stopping)
            return;
        const awaypointrecordlist& request = routerecord->Request();
        if (request.size() < 2)
            return;
        mainspinner->setactive(true);
        QStringList through;
        // Takes the points between the two ends. With A, B, C and D it yields B;C, and with two
        // points an empty list. Writing i + 1 < size avoids subtracting from an unsigned size.
        for (std::size_t i = 1; i + 1 < request.size(); ++i)
            through << dircoord(request[i].location.location.x) + QLatin1Char(',')
                           + dircoord(request[i].location.location.y);
        const afloatpoint start = request.front().location.location, end = request.back().location.location;
        pagecall(QStringLiteral("GetDirections(") + dircoord(start.y) + QLatin1Char(',') + dircoord(start.x)
                 + QLatin1Char(',') + dircoord(end.y) + QLatin1Char(',') + dircoord(end.x) + QStringLiteral(",'")
                 + through.join(QLatin1Char(';')) + QStringLiteral("')"));
        if (agooglebillingobject* b = fclient.billingobject())
            b->add(gbtdirections);
    } catch (const std::exception& e) {
        fault("getdirectionsweb", e);
    }
}

// On the one-shot thread: reads nothing of the panel but the points it was given.
void Tgooglemapfuncframe::getdirections(std::vector<afloatpoint> points, std::uint64_t serial)
{
    // Both stay empty if the call throws or brings no body. The completion is still posted then,
    // so the main thread can stop the spinner.
    QString status, json;
    try {
        if (!stopping) {
            const aplacesearchclient::adirectionsreply reply = fclient.directions(points, true);
            status = reply.status;
            // Stopping is tested again because the panel may have begun to close while the request
            // was under way.
            if (!stopping && reply.sent && !reply.body.isEmpty()) {
                // The body is kept for OK alone. Other statuses travel on without it, and
                // getdirectionscompleted decides whether to show them.
                if (status == QLatin1String("OK")) {
                    json = QString::fromUtf8(reply.body);
                } else if (status == QLatin1String("ZERO_RESULTS")) {
                    vo::debuglog::value(QStringLiteral("getdirections API Result"), QStringLiteral("No Results"));
                } else {
                    vo::debuglog::value(QStringLiteral("getdirections Result"),
                                        QStringLiteral("Error Result [") + status + QLatin1Char(']'));
                }
            }
        }
    } catch (const std::exception& e) {
        fault("getdirections", e);
    }
    if (stopping)
        return;
    // Queued to the panel's own thread, since routerecord and the widgets must not be touched from
    // this one.
    QMetaObject::invokeMethod(
        this, [this, serial, status, json] { getdirectionscompleted(serial, status, json); }, Qt::QueuedConnection);
}

void Tgooglemapfuncframe::getdirectionscompleted(std::uint64_t serial, const QString& status, const QString& json)
{
    try {
        if (stopping)
            return;
        // Counted before the serial test, so dropped answers are included.
        ++fdirectionanswers;
        // The route points changed since the request: its answer is not theirs.
        if (serial != fdirectionserial)
            return;
        // Comes after the serial test on purpose: a stale answer must not stop the spinner that a
        // newer request is still using.
        mainspinner->setactive(false);
        // An empty status, left by a call that failed before getting one, and a search without
        // routes both pass without a popup.
        if (!status.isEmpty() && status != QLatin1String("OK") && status != QLatin1String("ZERO_RESULTS"))
            displayerrormessage(QStringLiteral("Error : Directions Request [") + status + QLatin1Char(']'));
        // Without a body the record keeps what it has, and setroutesbuild still runs so that the
        // list matches it.
        if (!json.isEmpty())
            routerecord->setroutejson(json);
        setroutesbuild();
    } catch (const std::exception& e) {
        fault("getdirectionscompleted", e);
    }
}

// Takes the page's answer to a GetDirections call. The work is queued, so the page's callback
// returns before the record and the rows are rebuilt. These answers carry no serial; the check on
// the request points is what filters them.
void Tgooglemapfuncframe::directionresultreceived(const QString& data)
{
    if (stopping)
        return;
    QPointer<Tgooglemapfuncframe> self(this);
    QMetaObject::invokeMethod(
        this,
        [this, data] {
            try {
                if (stopping)
                    return;
                mainspinner->setactive(false);
                // A page answer for a request that is no longer there has no points to land on.
                if (routerecord->Request().size() < 2)
                    return;
                routerecord->setroutejson(data);
                setroutesbuild();
            } catch (const std::exception& e) {
                fault("directionresultreceived", e);
            }
        },
        Qt::QueuedConnection);
}

// Common end of both request paths: hands the routes to the page when the record is active, then
// rebuilds the rows in either case, so an empty result also clears the old list.
void Tgooglemapfuncframe::setroutesbuild()
{
    try {
        if (stopping)
            return;
        if (routerecord->Active()) {
            // The display JSON goes inside a quoted argument, so it has to pass through
            // pagestringliteral; a raw quote in a street name would end the argument early.
            pagecall(QStringLiteral("changeDirections(") + QString::number(routerecord->ActiveRoute())
                     + QStringLiteral(",'") + pagestringliteral(routerecord->MapDisplayJSON()) + QStringLiteral("',")
                     + bool2num(forceboundsreset) + QLatin1Char(')'));
            if (fownermap)
                fownermap->setfocusedassetpaused(true);
        }
        routesdisplayproc();
    } catch (const std::exception& e) {
        fault("setroutesbuild", e);
    }
    // Outside the try block, so a failed draw does not carry the flag over to the next one.
    forceboundsreset = false;
}

// Rows are deleted at once rather than later, so this must not run inside a row's own event
// handler, which would return into a destroyed object.
void Tgooglemapfuncframe::clearrouteresults()
{
    for (Troutedisplayframe* row : routeresults)
        delete row;
    routeresults.clear();
    infodisplaypages->setCurrentWidget(infoblanksheet);
}

void Tgooglemapfuncframe::routesdisplayproc()
{
    if (stopping)
        return;
    QWidget* holder = routedisplaybox->widget();
    // Painting is held back while rows are removed and added. It is switched on again after the
    // catch, so an exception cannot leave the list frozen.
    holder->setUpdatesEnabled(false);
    try {
        clearrouteresults();
        // The cast is unchecked: the holder must have been given a QVBoxLayout that already ends
        // with one item.
        auto* layout = static_cast<QVBoxLayout*>(holder->layout());
        const aroutesrecordlist& routes = routerecord->Routes();
        for (std::size_t i = 0; i < routes.size(); ++i) {
            auto* row = new Troutedisplayframe(holder);
            row->setObjectName(routerowname("RP"));
            // The row's index in Routes(). The click handlers use it to find the route, so rows
            // and routes must be rebuilt together.
            row->frouteno = std::int32_t(i);
            row->updaterouteinfo(QStringLiteral("via ") + routes[i].summary, routes[i].distance.text,
                                 routes[i].duration.text);
            row->setselected(std::int32_t(i) == routerecord->ActiveRoute());
            row->fonclickevent = [this](Troutedisplayframe* r) { onroutepanelclick(r); };
            row->fdblclickevent = [this](Troutedisplayframe* r) { onroutepaneldblclick(r); };
            row->fdirectionsbtnclick = [this](Troutedisplayframe* r) { onroutepanelrouteclick(r); };
            // Inserts before the layout's last item, which stays at the end. With that item alone
            // the count is 1 and the first row goes to 0, the next to 1.
            layout->insertWidget(layout->count() - 1, row);
            routeresults.push_back(row);
        }
    } catch (const std::exception& e) {
        fault("routesdisplayproc", e);
    }
    holder->setUpdatesEnabled(true);
    holder->update();
    infodisplaypages->setCurrentWidget(routeresults.empty() ? infoblanksheet : routeresultsheet);
}

// Changes the record and the row highlights but not the map; callers follow it with
// swapdirections.
void Tgooglemapfuncframe::setselectedroute(std::int32_t index)
{
    try {
        if (stopping || index == routerecord->ActiveRoute())
            return;
        // The old row is found through ActiveRoute(), so it has to be unmarked before the record
        // takes the new index.
        for (Troutedisplayframe* row : routeresults)
            if (row->frouteno == routerecord->ActiveRoute())
                row->setselected(false);
        routerecord->setActiveRoute(index);
        for (Troutedisplayframe* row : routeresults)
            if (row->frouteno == index)
                row->setselected(true);
    } catch (const std::exception& e) {
        fault("setselectedroute", e);
    }
}

// Tells the page to switch to the active route by its index alone, relying on the routes that
// changeDirections handed over earlier.
void Tgooglemapfuncframe::swapdirections()
{
    try {
        if (!stopping && routerecord->Active())
            pagecall(QStringLiteral("swapDirections(") + QString::number(routerecord->ActiveRoute())
                     + QLatin1Char(',') + bool2num(forceboundsreset) + QLatin1Char(')'));
    } catch (const std::exception& e) {
        fault("swapdirections", e);
    }
    forceboundsreset = false;
}

void Tgooglemapfuncframe::onroutepanelclick(Troutedisplayframe* row)
{
    if (stopping || !row)
        return;
    const std::int32_t index = row->frouteno;
    if (index == routerecord->ActiveRoute())
        return;
    setselectedroute(index);
    // Queued so that the row's click handler finishes and the new highlight can show before the
    // map is called.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!stopping)
                swapdirections();
        },
        Qt::QueuedConnection);
}

// Zooms to the route of the row that was hit, whether or not it is the active one: the whole route
// by default, its start with Ctrl, its end with Alt. Ctrl wins if both are held.
void Tgooglemapfuncframe::onroutepaneldblclick(Troutedisplayframe* row)
{
    try {
        if (stopping || !row || row->frouteno < 0 || row->frouteno >= std::int32_t(routerecord->Routes().size()))
            return;
        const arouterouteRecord& r = routerecord->Routes()[std::size_t(row->frouteno)];
        const TRect around{kRouteZoomMetres, kRouteZoomMetres, kRouteZoomMetres, kRouteZoomMetres};
        afloatrect view = r.bounds;
        if (isCtrlDown()) {
            const afloatpoint p = r.startlocation.location;
            view = increaseextents(setfloatrect(p.x, p.y, p.x, p.y), around);
        } else if (isAltDown()) {
            const afloatpoint p = r.endlocation.location;
            view = increaseextents(setfloatrect(p.x, p.y, p.x, p.y), around);
        }
        pagecall(zoomscript(view));
    } catch (const std::exception& e) {
        fault("onroutepaneldblclick", e);
    }
}

// One message may hold several actions, applied in their order. Each first updates routerecord
// through applydirectionfeedback, and the outcome then says what the panel has to do.
void Tgooglemapfuncframe::directionchangereceived(const QString& data)
{
    if (stopping)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, data] {
            try {
                if (stopping)
                    return;
                for (const adirectionfeedback& a : readdirectionfeedback(data)) {
                    const adirectionfeedbackresult r = applydirectionfeedback(*routerecord, a);
                    switch (r.outcome) {
                    // The record already holds the changed points, so the request is sent from it
                    // without reading the rows again.
                    case dforerequest:
                        getdirectionsweb();
                        break;
                    // The page is told to switch even when the index was already active and
                    // setselectedroute returned early.
                    case dfoselect:
                        setselectedroute(r.index);
                        swapdirections();
                        break;
                    case dfoerror:
                        mainspinner->setactive(false);
                        displayerrormessage(r.text);
                        break;
                    case dfonone:
                        break;
                    }
                }
            } catch (const std::exception& e) {
                fault("directionchangereceived", e);
            }
        },
        Qt::QueuedConnection);
}

// Turns the chosen alternative into directionrecord, adds the assets among the route points, then
// opens the directions page.
void Tgooglemapfuncframe::onroutepanelrouteclick(Troutedisplayframe* row)
{
    try {
        if (stopping || !row || row->frouteno < 0 || row->frouteno >= std::int32_t(routerecord->Routes().size()))
            return;
        // A copy, so directionrecord is filled from a route that does not depend on routerecord's
        // list.
        const arouterouteRecord route = routerecord->Routes()[std::size_t(row->frouteno)];
        directionrecord->setasdirectionrecord(route);
        for (std::size_t i = 0; i < routesearchframes.size(); ++i) {
            const Trouteitemframe* point = routesearchframes[i];
            if (point->RouteInfoType() != ritasset)
                continue;
            // An asset at the start becomes the registered asset; assets further on become route
            // assets. For asset, place, asset, index 0 takes this branch, 1 is skipped and 2 goes
            // to registerrouteasset.
            if (i == 0)
                directionrecord->registeredasset(point->ObjectID(), point->TextLabel(), point->Location(),
                                                 point->LocationLabel());
            else
                directionrecord->registerrouteasset(point->ObjectID(), point->TextLabel(), point->Location(),
                                                    point->LocationLabel());
        }
        vo::debuglog::value(QStringLiteral("Tgooglemapfuncframe.onroutepanelrouteclick Map JSON"),
                            directionrecord->ExportJSON());
        // When functionpagesChange returns false, the directions are built from here, so the new
        // record is still shown.
        if (!functionpagesChange(2))
            setdirectionsbuild();
    } catch (const std::exception& e) {
        fault("onroutepanelrouteclick", e);
    }
}
