/*
 * Holds one planned route request, the routes answered for it and the progress of an asset along
 * the active one. Request points go in first; setroutejson then parses the answer into routes,
 * whose ends it compares with the request's. From there the routes are written out as JSON for the
 * map or for export, or edited through a waypoint list that repopulaterequest puts back into the
 * request. Position updates run through findsteplocation, which matches a point to a step, and
 * updatetripstatus, which turns the match into a status. The public methods mostly catch
 * exceptions and pass them to report.
 */
#include "webservice/gen3func_routes.h"

#include "data/gen3func.h"

#include "foundation/GISFunc_polyline.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "platform/debuglog/debuglog.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using rtjson = nlohmann::json;
using rtojson = nlohmann::ordered_json;

// Beyond this many metres between a requested end and the leg's end the route
// gets a walking step of its own to the requested point.
constexpr double kRouteExtraStepMetres = 10;
// Walking pace of those steps, metres a minute.
constexpr double kRouteWalkMetresPerMinute = 83;
// A point farther than this from the segments examined matches no step, and updatetripstatus then
// reports rsvoffroute.
constexpr double kRouteStepSearchMetres = 50;
// insertwaypoint adds nothing to a route that already has this many via points.
constexpr std::int32_t kRouteMaxViaPoints = 8;

// 200 lies outside the range of both longitude and latitude, so this rectangle cannot be mistaken
// for the extent of real points.
const afloatrect kRouteNoExtent{200, 200, 200, 200, {200, 200}, {200, 200}};

// The 10 and 50 metre limits above are compared with this result.
double rtmetres(const afloatpoint& a, const afloatpoint& b)
{
    return Distance(a.x, a.y, b.x, b.y, dum);
}

// Exact comparison without tolerance: it finds repeated points and a grab right on a via point,
// not points that are merely close.
bool rtsamepoint(const afloatpoint& a, const afloatpoint& b)
{
    return a.x == b.x && a.y == b.y;
}

// at throws when the key is missing and get throws when the value is not text, so either one fails
// the answer and ends in the catch of setroutejson.
QString rttext(const rtjson& v, const char* key)
{
    return QString::fromStdString(v.at(key).get<std::string>());
}

// A position of the answer: finite, the longitude within -180..180 and the
// latitude within -90..90, or the answer fails.
afloatpoint rtposition(double lng, double lat)
{
    if (!std::isfinite(lng) || !std::isfinite(lat) || std::fabs(lng) > 180 || std::fabs(lat) > 90)
        throw std::runtime_error("a position out of range");
    return setfloatpoint(lng, lat);
}

// Longitude becomes x and latitude y, as in all points here; swapping them would still pass the
// range check for many places.
afloatpoint rtlatlng(const rtjson& v)
{
    return rtposition(v.at("lng").get<double>(), v.at("lat").get<double>());
}

// A step index: a whole number from 0 to the largest 32-bit one, or the answer fails.
std::int32_t rtindex(const rtjson& v)
{
    // The parser stores whole numbers without a sign as unsigned, so an ordinary index is settled
    // here.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        return std::int32_t(v.get<std::uint64_t>());
    if (v.is_number_integer() && !v.is_number_unsigned())
        throw std::runtime_error("a negative step index");
    // A number written with a fraction part still counts when it is whole: 3.0 gives 3, while 2.5
    // falls through to the throw.
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (d >= 0 && d <= std::numeric_limits<std::int32_t>::max() && d == std::floor(d))
            return std::int32_t(d);
    }
    throw std::runtime_error("a step index out of range");
}

// Metres or seconds as a whole number: nothing below 0 (or not a number),
// the largest 32-bit one above it.
std::uint32_t rtwhole(double v)
{
    // Written as a negated comparison because a NaN compares false with everything and so becomes
    // 0 as well.
    if (!(v > 0))
        return 0;
    // The limit is tested before the cast, since converting a double beyond the 32-bit range is
    // undefined. Fractions are cut off: 12.9 gives 12.
    return v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
}

// "value" as the service writes it (a number) or as text; through the
// unsigned conversion so that anything outside 32 bits fails the answer.
aroutedetailrecord rtdetail(const rtjson& v)
{
    aroutedetailrecord d;
    d.text = rttext(v, "text");
    const rtjson& value = v.at("value");
    QString digits;
    if (value.is_string())
        digits = QString::fromStdString(value.get<std::string>());
    else if (value.is_number())
        digits = QString::fromStdString(value.dump());
    else
        throw std::runtime_error("\"value\" is not a number");
    d.value = str2cardinal(digits);
    return d;
}

void rtdecodepolyline(const QString& encoded, std::vector<afloatpoint>& out)
{
    // Decoded into a list of its own first, so that a broken polyline or a position out of range
    // leaves out as it was.
    std::vector<afloatpoint> points;
    if (!googlepolylinepoints(encoded, points))
        throw std::runtime_error("broken polyline");
    for (const afloatpoint& p : points)
        rtposition(p.x, p.y);
    out.insert(out.end(), points.begin(), points.end());
}

// The smallest rectangle around the points. y is the latitude and grows northwards, so top takes
// the largest y and bottom the smallest.
afloatrect rtspan(const std::vector<afloatpoint>& points)
{
    // Without this front() would be called on an empty list.
    if (points.empty())
        return kRouteNoExtent;
    double left = points.front().x, right = left, top = points.front().y, bottom = top;
    for (const afloatpoint& p : points) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::max(top, p.y);
        bottom = std::min(bottom, p.y);
    }
    return setfloatrect(left, top, right, bottom);
}

// The walking step between a requested point and the leg's end near it.
arouteStepRecord rtwalkstep(const afloatpoint& from, const afloatpoint& to, const QString& instructions,
                            const QString& addedinfo)
{
    arouteStepRecord s;
    const double metres = rtmetres(from, to);
    s.distance.value = rtwhole(metres);
    s.distance.text = distancedesc(s.distance.value);
    // Seconds at walking pace, from the distance already cut to whole metres: 166 metres give 166
    // * 60 / 83 = 120 seconds.
    s.duration.value = rtwhole(std::nearbyint(s.distance.value * 60.0 / kRouteWalkMetresPerMinute));
    s.duration.text = minutedesctimediff(s.duration.value);
    s.startlocation = from;
    s.endlocation = to;
    s.instructions = instructions;
    s.addedinfo = addedinfo;
    s.path = {from, to};
    // Needs s.path, so it must follow the line that fills it. findsteplocation skips a step whose
    // bounds do not hold the point.
    s.bounds = rtspan(s.path);
    s.heading = LongLatAngle(from, to);
    return s;
}

// Reads one step in either of two shapes: the text under "instructions" or "html_instructions",
// the points as a ready "path" or only as an encoded polyline. The encoded polyline is required in
// both cases, because the export writes it out.
arouteStepRecord rtreadstep(const rtjson& js)
{
    arouteStepRecord s;
    s.distance = rtdetail(js.at("distance"));
    s.duration = rtdetail(js.at("duration"));
    QString html;
    bool hastext = true;
    if (js.contains("instructions"))
        html = rttext(js, "instructions");
    else if (js.contains("html_instructions"))
        html = rttext(js, "html_instructions");
    else
        hastext = false;
    if (hastext) {
        // The div parts of the text go to addedinfo and the rest becomes the instruction, so that
        // notes such as the destination's can be handled apart from the turn itself.
        s.addedinfo = extracthtmltag(html, QStringLiteral("div"));
        s.instructions = deletehtmltag(html, QStringLiteral("div"));
    } else {
        s.instructions = QStringLiteral("Unknown");
    }
    if (js.contains("maneuver"))
        s.maneuver = rttext(js, "maneuver");
    s.polyline = rttext(js.at("polyline"), "points");
    if (js.contains("path")) {
        for (const rtjson& p : js.at("path"))
            s.path.push_back(rtlatlng(p));
    } else {
        // The decoded points take the place of the missing path; a broken polyline therefore fails
        // the answer only in this case.
        rtdecodepolyline(s.polyline, s.path);
    }
    s.bounds = rtspan(s.path);
    const std::size_t n = s.path.size();
    // The direction of the last stretch, that is, how the step is left: a path of 5 points uses
    // points 3 and 4, counted from 0. A single point has no direction and gets 0.
    s.heading = n >= 2 ? LongLatAngle(s.path[n - 2], s.path[n - 1]) : 0;
    // The ends come from the path when there is one, so they agree exactly with the line drawn;
    // the answer's own start and end serve only for an empty path.
    if (n > 0) {
        s.startlocation = s.path.front();
        s.endlocation = s.path.back();
    } else {
        s.startlocation = rtlatlng(js.at("start_location"));
        s.endlocation = rtlatlng(js.at("end_location"));
    }
    return s;
}

// Builds a route from the first leg of the answer. Where the leg begins or ends too far from the
// point asked for, a walking step is added at that end, so the path reaches the requested points.
// A missing member or a bad value throws, and setroutejson then does not add the route.
arouterouteRecord rtreadroute(const rtjson& jr, const afloatpoint& requeststart, const afloatpoint& requestend)
{
    arouterouteRecord r;
    const rtjson& b = jr.at("bounds");
    // Bounds come either as two corner points or as four separate edges. Both end as left = west,
    // top = north, right = east, bottom = south.
    if (b.contains("northeast")) {
        const afloatpoint ne = rtlatlng(b.at("northeast"));
        const afloatpoint sw = rtlatlng(b.at("southwest"));
        r.bounds = setfloatrect(sw.x, ne.y, ne.x, sw.y);
    } else {
        const afloatpoint ne = rtposition(b.at("east").get<double>(), b.at("north").get<double>());
        const afloatpoint sw = rtposition(b.at("west").get<double>(), b.at("south").get<double>());
        r.bounds = setfloatrect(sw.x, ne.y, ne.x, sw.y);
    }
    r.summary = rttext(jr, "summary");
    // In the shape that has "overview_path" the polyline is plain text; otherwise it is an object
    // with the text under "points".
    if (jr.contains("overview_path"))
        r.polyline = QString::fromStdString(jr.at("overview_polyline").get<std::string>());
    else
        r.polyline = rttext(jr.at("overview_polyline"), "points");

    // at throws on an empty list of legs, which fails the answer.
    const rtjson& leg = jr.at("legs").at(0);
    r.distance = rtdetail(leg.at("distance"));
    r.duration = rtdetail(leg.at("duration"));
    r.startlocation.text = rttext(leg, "start_address");
    r.startlocation.location = rtlatlng(leg.at("start_location"));
    r.endlocation.text = rttext(leg, "end_address");
    r.endlocation.location = rtlatlng(leg.at("end_location"));
    if (leg.contains("via_waypoint")) {
        for (const rtjson& v : leg.at("via_waypoint")) {
            arouteviawaypointrecord via;
            via.stepindex = rtindex(v.at("step_index"));
            via.location = rtlatlng(v.at("location"));
            r.viapoints.push_back(via);
        }
    }

    // Strictly more than the limit: a start 25 metres away gets a walking step, one exactly 10
    // metres away does not.
    const bool departstep = rtmetres(requeststart, r.startlocation.location) > kRouteExtraStepMetres;
    if (departstep) {
        // The walking step must be built before the start location is overwritten below, because
        // it leads from the requested point to the leg's own start.
        r.steps.push_back(rtwalkstep(requeststart, r.startlocation.location,
                                     QStringLiteral("Depart from ") + r.startlocation.text, QString()));
        r.path.push_back(requeststart);
        r.startlocation.location = requeststart;
    }
    bool firststep = true;
    for (const rtjson& js : leg.at("steps")) {
        arouteStepRecord s = rtreadstep(js);
        // The walking step is now the first one shown, so it also carries the added information of
        // the first real step. This has to happen before s is moved from.
        if (firststep && departstep)
            r.steps.front().addedinfo = s.addedinfo;
        firststep = false;
        // Copied before the move below, which would leave s.path without its points.
        r.path.insert(r.path.end(), s.path.begin(), s.path.end());
        r.steps.push_back(std::move(s));
    }
    if (rtmetres(r.endlocation.location, requestend) > kRouteExtraStepMetres) {
        // The leg's own steps are tested, not r.steps: for a leg without steps the last entry
        // could be the departure walk, or there could be none and back() would be undefined.
        const QString lastinfo = leg.at("steps").empty() ? QString() : r.steps.back().addedinfo;
        r.steps.push_back(rtwalkstep(r.endlocation.location, requestend,
                                     QStringLiteral("Arrive at ") + r.endlocation.text, lastinfo));
        r.path.push_back(requestend);
        // Set last, since the walking step and its text above still need the leg's own end.
        r.endlocation.location = requestend;
    }
    return r;
}

// The JSON form of a point, with y back under "lat" and x under "lng"; rtlatlng reads the same two
// names.
template <typename J>
J rtpoint(const afloatpoint& p)
{
    J j = J::object();
    j["lat"] = p.y;
    j["lng"] = p.x;
    return j;
}

template <typename J>
J rtpath(const std::vector<afloatpoint>& path)
{
    J a = J::array();
    for (const afloatpoint& p : path)
        a.push_back(rtpoint<J>(p));
    return a;
}

// The ordered JSON type writes members in the order they are assigned, so the order of the lines
// in these writers is the order in the text.
rtojson rtdetailjson(const aroutedetailrecord& d)
{
    rtojson j = rtojson::object();
    j["text"] = d.text.toStdString();
    j["value"] = d.value;
    return j;
}

rtojson rtplace(const aroutelocationrecord& l)
{
    rtojson j = rtojson::object();
    // Only the part before the first comma is written: "1 High Street, Leeds" becomes "1 High
    // Street".
    j["text"] = l.text.section(QLatin1Char(','), 0, 0).toStdString();
    j["location"] = rtpoint<rtojson>(l.location);
    return j;
}

// The members both JSON forms open a route with.
rtojson rtroutehead(const arouterouteRecord& r)
{
    rtojson j = rtojson::object();
    rtojson bounds = rtojson::object();
    // The northeast corner is right and top, the southwest one left and bottom, the reverse of how
    // rtreadroute fills the bounds.
    bounds["northeast"] = rtpoint<rtojson>(setfloatpoint(r.bounds.right, r.bounds.top));
    bounds["southwest"] = rtpoint<rtojson>(setfloatpoint(r.bounds.left, r.bounds.bottom));
    j["bounds"] = std::move(bounds);
    j["distance"] = rtdetailjson(r.distance);
    j["duration"] = rtdetailjson(r.duration);
    j["origin"] = rtplace(r.startlocation);
    j["destination"] = rtplace(r.endlocation);
    // The member is left out altogether when there are no via points, rather than written as an
    // empty list.
    if (!r.viapoints.empty()) {
        rtojson via = rtojson::array();
        for (const arouteviawaypointrecord& v : r.viapoints)
            via.push_back(rtpoint<rtojson>(v.location));
        j["via_waypoints"] = std::move(via);
    }
    return j;
}

QString rtdump(const rtojson& j)
{
    // Compact output, without indentation. Bytes that are not valid UTF-8 are replaced, where the
    // default handling would throw and lose the whole text.
    return QString::fromStdString(j.dump(-1, ' ', false, rtojson::error_handler_t::replace));
}

// The first element of the added information that names the destination.
bool rtdestinationtag(const QString& addedinfo, QString& name, QString& value)
{
    QString n;
    QString v = getfirstxmltag(addedinfo, n);
    // An empty name marks the end of the elements. name and value are set only when an element
    // matches, so callers must look at the result first.
    while (!n.isEmpty()) {
        if (v.contains(QLatin1String("Destination"), Qt::CaseInsensitive)) {
            name = n;
            value = v;
            return true;
        }
        v = getnextxmltag(addedinfo, n);
    }
    return false;
}

// Text without such an element comes back unchanged.
QString rtwithoutdestination(const QString& addedinfo)
{
    QString name, value;
    return rtdestinationtag(addedinfo, name, value) ? deletexmltag(addedinfo, name) : addedinfo;
}

// A step of no length at the start of the given one: it keeps the instructions, added information
// and heading but drops distance, duration and path. The empty path means findsteplocation finds
// no segment on it, and the totals do not count the first stretch twice.
arouteStepRecord rtdepartstep(const arouteStepRecord& from)
{
    arouteStepRecord s = from;
    s.endlocation = s.startlocation;
    // A single point has no area, so the rectangle is widened on all four sides.
    s.bounds = increaseextents(setfloatrect(s.startlocation.x, s.startlocation.y, s.startlocation.x,
                                            s.startlocation.y),
                               TRect{100, 100, 100, 100});
    s.distance = {};
    s.duration = {};
    s.polyline.clear();
    s.path.clear();
    s.maneuver = QStringLiteral("depart");
    return s;
}

// Turns the last step into the arrival. Its start moves to its end, but distance, duration and
// path stay, so progress along the last stretch can still be measured on it.
arouteStepRecord rtarrivestep(const arouteStepRecord& from)
{
    arouteStepRecord s = from;
    s.startlocation = s.endlocation;
    QString name, value;
    if (rtdestinationtag(s.addedinfo, name, value)) {
        // The note about the destination becomes the instruction and leaves the added information,
        // so it does not appear in both.
        s.instructions = value;
        s.addedinfo = deletexmltag(s.addedinfo, name);
    } else {
        s.instructions = QStringLiteral("Arrive at Destination");
    }
    s.maneuver = QStringLiteral("arrive");
    return s;
}

// A via point made from nothing but its position, for points the request does not describe: the
// operator dragged them in, or the answer has more of them than the request.
aroutewaypointrecord rtviapoint(const afloatpoint& at)
{
    aroutewaypointrecord p;
    p.fixedlocation = true;
    p.locationname = QStringLiteral("Via Location");
    p.locationid = 0;
    p.location.text = QStringLiteral("Via Location");
    p.location.location = at;
    return p;
}

} // namespace

arouterecordobject::arouterecordobject(athreaderrorwrite perrorproc) : errorproc(std::move(perrorproc))
{
}

arouterecordobject::~arouterecordobject()
{
    // Set before the assets are released, so an answer or position update that arrives during the
    // callbacks returns at once.
    fstopping = true;
    try {
        // Gives the callbacks a chance to end position reporting for assets still registered with
        // this object.
        clearPositionAssets();
    } catch (const std::exception& e) {
        report("Gen3Func arouterecordobject.destroy : ", e);
    }
}

void arouterecordobject::report(const char* operation, const std::exception& e) const
{
    // Without an error procedure the fault is dropped silently.
    if (errorproc)
        errorproc(QString::fromLatin1(operation), e);
}

// Throws when no route is active, so callers either run it inside their try block or check the
// index first. The reference is into froutes and ends with the next change to that list.
const arouterouteRecord& arouterecordobject::activeroute() const
{
    if (factiveroute < 0 || factiveroute >= static_cast<std::int32_t>(froutes.size()))
        throw std::out_of_range("no active route");
    return froutes[static_cast<std::size_t>(factiveroute)];
}

void arouterecordobject::clear()
{
    try {
        // The request goes too: until points are added again, setroutejson fails for want of a
        // start and an end.
        frequest.clear();
        froutes.clear();
        froutejson.clear();
        factive = false;
        factiveroute = -1;
        swappedflag = false;
        falternateroutes = true;
        ffixedroute = false;
        clearPositionAssets();
    } catch (const std::exception& e) {
        report("arouterecordobject.clear : ", e);
    }
}

// The order of the calls is the order of the route: the first point is the start, the last one the
// end and those between are via points.
void arouterecordobject::addrequestpoint(const aroutewaypointrecord& point)
{
    try {
        frequest.push_back(point);
    } catch (const std::exception& e) {
        report("arouterecordobject.addrequestpoint : ", e);
    }
}

void arouterecordobject::setroutejson(const QString& json)
{
    if (fstopping)
        return;
    try {
        // Kept before parsing, so the text is stored even when the answer turns out to be broken.
        froutejson = json;
        vo::debuglog::value(QStringLiteral("arouterecordobject.setroutejson"), json);
        // The old routes go before the new text is read; after a failed answer they are not
        // available any more.
        froutes.clear();
        if (frequest.empty())
            throw std::runtime_error("the request holds no start and end");
        // The points asked for, not the ones answered: rtreadroute measures from them whether a
        // walking step is needed.
        const afloatpoint requeststart = frequest.front().location.location;
        const afloatpoint requestend = frequest.back().location.location;
        const QByteArray bytes = json.toUtf8();
        const rtjson answer = rtjson::parse(bytes.constBegin(), bytes.constEnd());
        // A route is added only after it has been read whole, so a fault in the third one leaves
        // the first two complete.
        for (const rtjson& jr : answer.at("routes"))
            froutes.push_back(rtreadroute(jr, requeststart, requestend));
        factive = !froutes.empty();
        factiveroute = factive ? 0 : -1;
    } catch (const std::exception& e) {
        // The routes read before the fault stay: the record is active exactly
        // when it holds a route.
        factive = !froutes.empty();
        factiveroute = factive ? 0 : -1;
        report("arouterecordobject.setroutejson : ", e);
    }
}

QString arouterecordobject::getmapdisplayJSON()
{
    try {
        // With no active route the result is a null string, the same as after a fault.
        if (!factive)
            return QString();
        rtojson j = rtojson::object();
        // Written as the text "0" or "1", not as a JSON boolean. A route set by
        // setasdirectionrecord is fixed and gives "0".
        j["editableroute"] = ffixedroute ? "0" : "1";
        rtojson routes = rtojson::array();
        for (const arouterouteRecord& r : froutes) {
            rtojson jr = rtroutehead(r);
            jr["path"] = rtpath<rtojson>(r.path);
            // The map gets steps only when fdirectionengine is set, and then without distances,
            // durations or instructions, which only the export carries.
            if (fdirectionengine && !r.steps.empty()) {
                rtojson steps = rtojson::array();
                for (const arouteStepRecord& s : r.steps) {
                    rtojson js = rtojson::object();
                    js["start_location"] = rtpoint<rtojson>(s.startlocation);
                    js["end_location"] = rtpoint<rtojson>(s.endlocation);
                    js["maneuver"] = s.maneuver.toStdString();
                    js["heading"] = s.heading;
                    js["path"] = rtpath<rtojson>(s.path);
                    steps.push_back(std::move(js));
                }
                jr["steps"] = std::move(steps);
            }
            routes.push_back(std::move(jr));
        }
        j["routes"] = std::move(routes);
        return rtdump(j);
    } catch (const std::exception& e) {
        report("arouterecordobject.getmapdisplayJSON : ", e);
        return QString();
    }
}

// The fuller form: it writes the steps whatever fdirectionengine says, with their texts and
// figures.
QString arouterecordobject::getexportJSON()
{
    try {
        if (!factive)
            return QString();
        rtojson j = rtojson::object();
        j["editableroute"] = ffixedroute ? "0" : "1";
        rtojson routes = rtojson::array();
        for (const arouterouteRecord& r : froutes) {
            rtojson jr = rtroutehead(r);
            if (!r.steps.empty()) {
                rtojson steps = rtojson::array();
                for (const arouteStepRecord& s : r.steps) {
                    rtojson js = rtojson::object();
                    js["distance"] = rtdetailjson(s.distance);
                    js["duration"] = rtdetailjson(s.duration);
                    js["start_location"] = rtpoint<rtojson>(s.startlocation);
                    js["end_location"] = rtpoint<rtojson>(s.endlocation);
                    // Encoded polylines can hold characters such as backslash, '?' and '@', so
                    // they are URL-encoded for the export; the reader has to decode them.
                    js["polyline"] = URLEncode(s.polyline).toStdString();
                    js["instruction"] = s.instructions.toStdString();
                    js["addedinfo"] = s.addedinfo.toStdString();
                    js["maneuver"] = s.maneuver.toStdString();
                    js["path"] = rtpath<rtojson>(s.path);
                    steps.push_back(std::move(js));
                }
                jr["steps"] = std::move(steps);
            }
            jr["polylinepath"] = URLEncode(r.polyline).toStdString();
            jr["path"] = rtpath<rtojson>(r.path);
            routes.push_back(std::move(jr));
        }
        j["routes"] = std::move(routes);
        return rtdump(j);
    } catch (const std::exception& e) {
        report("arouterecordobject.getexportJSON : ", e);
        return QString();
    }
}

// Lists the active route as request points: start, via points, end. Positions come from the
// answer, while names and ids come from the request where it has a matching point. The list is
// empty when there is no active route or something fails, so an empty list means there is nothing
// to edit.
void arouterecordobject::getrequestwaypoints(awaypointrecordlist& list)
{
    list.clear();
    try {
        if (!factive || froutes.empty() || frequest.empty())
            return;
        const arouterouteRecord& r = activeroute();
        aroutewaypointrecord first = frequest.front();
        first.location = r.startlocation;
        list.push_back(first);
        for (std::size_t i = 0; i < r.viapoints.size(); ++i) {
            // The request's via points lie between its first and last entries. With 4 request
            // points and 3 answered via points, the first two take entries 1 and 2 and the third
            // (i = 2, 3 < 3 fails) gets a fresh record. The test also keeps the request's end from
            // being used as a via point.
            aroutewaypointrecord p = i + 1 < frequest.size() - 1 ? frequest[i + 1] : rtviapoint({});
            p.location.location = r.viapoints[i].location;
            list.push_back(p);
        }
        aroutewaypointrecord last = frequest.back();
        last.location = r.endlocation;
        list.push_back(last);
    } catch (const std::exception& e) {
        // A half-built list would read as a shorter route, so it is emptied.
        list.clear();
        report("arouterecordobject.getrequestwaypoints : ", e);
    }
}

// Moves an end of the request only; the routes keep their old line until a new answer is set. The
// old point is not used.
bool arouterecordobject::changestartend(std::int32_t markerid, const afloatpoint&, const afloatpoint& newpoint)
{
    try {
        if (!factive || frequest.empty())
            return false;
        if (markerid == 0) {
            frequest.front().location.location = newpoint;
            return true;
        }
        // The end's marker number is the last index of the request: with 3 points it is 2. A
        // number in between names a via point and changes nothing.
        if (markerid == static_cast<std::int32_t>(frequest.size()) - 1) {
            frequest.back().location.location = newpoint;
            return true;
        }
        return false;
    } catch (const std::exception& e) {
        report("arouterecordobject.changestartend : ", e);
        return false;
    }
}

// Returns the present waypoints with the new point at its place along the route, or an empty list
// when it cannot be placed. The request itself is not changed; the caller passes the list to
// repopulaterequest for that.
void arouterecordobject::insertwaypoint(const afloatpoint& linepoint, const afloatpoint& newpoint,
                                        awaypointrecordlist& list)
{
    list.clear();
    try {
        if (!factive || froutes.empty())
            return;
        awaypointrecordlist work;
        getrequestwaypoints(work);
        const arouterouteRecord& r = activeroute();
        const auto vias = static_cast<std::int32_t>(r.viapoints.size());
        if (work.empty() || vias >= kRouteMaxViaPoints)
            return;
        // Index 0 is the start, so without via points the new one goes between start and end.
        std::int32_t position = 1;
        if (vias > 0) {
            arouteStepResultRecord found;
            // With via points present, the step under the grabbed spot of the line decides between
            // which of them the new point belongs.
            findsteplocation(linepoint, 0, found);
            if (found.stepno < 0)
                return;
            // Assumes the place after the last via point and just before the end, until an earlier
            // one is found. With via points on steps 2 and 5, a grab on step 3 gives position 2,
            // between them; one on step 7 gives 3.
            position = vias + 1;
            for (std::int32_t i = 0; i < vias; ++i) {
                const arouteviawaypointrecord& v = r.viapoints[static_cast<std::size_t>(i)];
                if (v.stepindex > found.stepno) {
                    position = i + 1;
                    break;
                }
                if (v.stepindex == found.stepno) {
                    // The line was grabbed exactly at an existing via point, so a second one there
                    // would add nothing.
                    if (rtsamepoint(v.location, found.centroid))
                        return;
                    position = i + 1;
                    break;
                }
            }
        }
        work.insert(work.begin() + position, rtviapoint(newpoint));
        list = std::move(work);
    } catch (const std::exception& e) {
        list.clear();
        report("arouterecordobject.insertwaypoint : ", e);
    }
}

// Takes only the inner points from the list. The request's own first and last points stay, because
// those in the list carry the addresses and positions of the answer.
void arouterecordobject::repopulaterequest(const awaypointrecordlist& list)
{
    try {
        if (!factive || frequest.empty())
            return;
        awaypointrecordlist request;
        request.push_back(frequest.front());
        // Written as i + 1 < size, since size - 1 would wrap round for an empty list.
        for (std::size_t i = 1; i + 1 < list.size(); ++i)
            request.push_back(list[i]);
        if (list.size() > 1)
            request.push_back(frequest.back());
        // Replaced in one move at the end, so a fault while building leaves the old request whole.
        frequest = std::move(request);
    } catch (const std::exception& e) {
        report("arouterecordobject.repopulaterequest : ", e);
    }
}

void arouterecordobject::SwapStartEnd()
{
    try {
        if (!factive)
            return;
        for (arouterouteRecord& r : froutes)
            std::swap(r.startlocation, r.endlocation);
        swappedflag = !swappedflag;
    } catch (const std::exception& e) {
        report("arouterecordobject.SwapStartEnd : ", e);
    }
}

// Replaces the answered routes with one given route that the map may not edit. The asset
// registrations go because they were followed on the old route, and the steps are rebuilt for
// guidance last, once the route is in place.
void arouterecordobject::setasdirectionrecord(const arouterouteRecord& route)
{
    try {
        froutes = {route};
        factiveroute = 0;
        factive = true;
        ffixedroute = true;
        clearPositionAssets();
        rebuildsteprecords();
    } catch (const std::exception& e) {
        report("arouterecordobject.setasdirectionrecord : ", e);
    }
}

// Shifts the instructions so that each step tells what to do at its end. Of 3 steps A, B, C come
// 4: a departure at A's start, A's path with B's instruction, B's path with C's, and the arrival
// on C's path. The lengths still add up to the same total. Each run adds a step, so run it only
// once for a given set of steps.
void arouterecordobject::rebuildsteprecords()
{
    try {
        for (arouterouteRecord& r : froutes) {
            const astepsrecordlist& old = r.steps;
            const std::size_t n = old.size();
            if (n == 0)
                continue;
            astepsrecordlist steps;
            steps.reserve(n + 1);
            if (n == 1) {
                arouteStepRecord depart = rtdepartstep(old[0]);
                // With a single step its note about the destination would show at the departure
                // too; it belongs to the arrival alone.
                depart.addedinfo = rtwithoutdestination(depart.addedinfo);
                steps.push_back(std::move(depart));
            } else {
                steps.push_back(rtdepartstep(old[0]));
                for (std::size_t i = 1; i < n; ++i) {
                    // Path, distance and duration come from the step before, instruction, maneuver
                    // and notes from this one.
                    arouteStepRecord s = old[i - 1];
                    s.instructions = old[i].instructions;
                    s.maneuver = old[i].maneuver;
                    // Only the last step's notes lose the destination element, which rtarrivestep
                    // turns into the arrival's instruction.
                    s.addedinfo = i == n - 1 ? rtwithoutdestination(old[i].addedinfo) : old[i].addedinfo;
                    steps.push_back(std::move(s));
                }
            }
            steps.push_back(rtarrivestep(old[n - 1]));
            // old refers to r.steps, so this must stay the last use of it in the round.
            r.steps = std::move(steps);
        }
    } catch (const std::exception& e) {
        report("arouterecordobject.rebuildsteprecords : ", e);
    }
}

// ---------------------------------------------------------------- monitoring

void arouterecordobject::findsteplocation(const afloatpoint& searchpoint, std::int32_t firststep,
                                          arouteStepResultRecord& result)
{
    // Names the part being worked on; the catch below puts it in the report, as in "[D2-1]".
    const char* stage = "A";
    // Set before the first return, so that -1 means no match on all the early ways out. The other
    // members are then not to be used.
    result.stepno = -1;
    try {
        if (fstopping || !factive || froutes.empty())
            return;
        const arouterouteRecord& r = activeroute();
        stage = "B";
        const auto laststep = static_cast<std::int32_t>(r.steps.size()) - 1;
        // firststep must lie before the last step; a route with fewer than two steps therefore
        // gives no match.
        if (firststep < 0 || firststep >= laststep)
            return;
        stage = "C";
        double best = 2147483647;
        double tripdistance = 0;
        double triptime = 0;
        stage = "D";
        for (std::int32_t i = firststep; i <= laststep; ++i) {
            const arouteStepRecord& step = r.steps[static_cast<std::size_t>(i)];
            stage = "D1";
            // A cheap test first: the segments are measured only for steps whose bounds hold the
            // point.
            if (checkwithin(step.bounds, searchpoint)) {
                stage = "D2";
                if (step.path.empty())
                    vo::debuglog::value(QStringLiteral("Step Path = Zero"), i);
                // Metres from the start of the step to the start of the current segment.
                double along = 0;
                for (std::size_t k = 1; k < step.path.size(); ++k) {
                    stage = "D2-0";
                    const afloatpoint& p1 = step.path[k - 1];
                    const afloatpoint& p2 = step.path[k];
                    // A repeated point gives a segment of no length, which has no direction to
                    // drop a perpendicular on. It adds nothing to along either.
                    if (rtsamepoint(p1, p2))
                        continue;
                    stage = "D2-1";
                    const afloatpoint foot = ShortestPoint2LineDistance(p1, p2, searchpoint);
                    afloatpoint candidate;
                    double distance = 0;
                    stage = "D2-2";
                    // The foot of the perpendicular counts only when it lies between the two ends.
                    // Beyond them the nearer end is the closest point of the segment, the first
                    // one on a tie.
                    if (foot.x >= std::min(p1.x, p2.x) && foot.x <= std::max(p1.x, p2.x) &&
                        foot.y >= std::min(p1.y, p2.y) && foot.y <= std::max(p1.y, p2.y)) {
                        candidate = foot;
                        distance = rtmetres(searchpoint, foot);
                    } else {
                        const double d1 = rtmetres(searchpoint, p1);
                        const double d2 = rtmetres(searchpoint, p2);
                        candidate = d2 < d1 ? p2 : p1;
                        distance = std::min(d1, d2);
                    }
                    stage = "D2-3";
                    // Strictly less than the best so far, so of two equally near segments the
                    // earlier one stays.
                    if (distance <= kRouteStepSearchMetres && distance < best) {
                        best = distance;
                        result.stepno = i;
                        result.pathpointno = static_cast<std::uint32_t>(k);
                        result.centroid = candidate;
                        result.stepdistance = step.distance;
                        result.stepduration = step.duration;
                        // The stretch within this step: the whole segments before this one plus
                        // the part up to the matched point.
                        result.stepdistancedone = along + rtmetres(p1, candidate);
                        // The time is shared out by distance: 100 of 400 metres in a step of 60
                        // seconds makes 15 seconds. A step of no length would divide by zero and
                        // gets 0.
                        result.steptimedone = step.distance.value == 0
                                                  ? 0
                                                  : result.stepdistancedone / step.distance.value *
                                                        step.duration.value;
                        // The figures for the trip are those of the steps before this one, counted
                        // from firststep, plus the part done here: 1000 metres before and 100 here
                        // give 1100.
                        result.tripdistance = tripdistance + result.stepdistancedone;
                        result.triptime = triptime + result.steptimedone;
                    }
                    stage = "D3";
                    along += rtmetres(p1, p2);
                }
            }
            stage = "D4";
            // Added after the segments were examined, so during the search the totals hold only
            // earlier steps. They also grow for steps the bounds test skipped, or the distance
            // done would come out short.
            tripdistance += step.distance.value;
            triptime += step.duration.value;
        }
    } catch (const std::exception& e) {
        // A match found before the fault is given up, so callers do not act on a search that was
        // cut short.
        result.stepno = -1;
        report((std::string("arouterecordobject.findsteplocation [") + stage + "] : ").c_str(), e);
    }
}

void arouterecordobject::updatetripstatus(const arouteStepResultRecord& result)
{
    if (fstopping)
        return;
    try {
        vo::debuglog::message(QStringLiteral("-----------------------------------------------"));
        vo::debuglog::value(QStringLiteral("Step No"), result.stepno);
        vo::debuglog::value(QStringLiteral("Path Point No"), qint64(result.pathpointno));
        vo::debuglog::value(QStringLiteral("Centroid"), QString::number(result.centroid.x, 'f', 5) + QLatin1Char(',')
                                                            + QString::number(result.centroid.y, 'f', 5));
        vo::debuglog::value(QStringLiteral("Distance"), qint64(result.stepdistance.value));
        vo::debuglog::value(QStringLiteral("Distance Done"), qint64(rtwhole(result.stepdistancedone)));
        vo::debuglog::value(QStringLiteral("Duration"), qint64(result.stepduration.value));
        vo::debuglog::value(QStringLiteral("Duration Done"), qint64(rtwhole(result.steptimedone)));
        vo::debuglog::value(QStringLiteral("Trip Distance Done"), qint64(rtwhole(result.tripdistance)));
        vo::debuglog::value(QStringLiteral("Trip Duration Done"), qint64(rtwhole(result.triptime)));
        // Off the route only the step number and the status change. The distances keep their last
        // values, and fcompletedstatus still holds the last status on the route.
        if (result.stepno < 0) {
            froutestatus.stepno = result.stepno;
            froutestatus.status = rsvoffroute;
            return;
        }
        froutestatus.distancedone = rtwhole(result.tripdistance);
        froutestatus.durationdone = rtwhole(result.triptime);
        froutestatus.stepno = result.stepno;
        froutestatus.stepdistance = result.stepdistance.value;
        froutestatus.stepduration = result.stepduration.value;
        froutestatus.stepdistancedone = rtwhole(result.stepdistancedone);
        froutestatus.stepdurationdone = rtwhole(result.steptimedone);
        froutestatus.steppathpointno = result.pathpointno;
        froutestatus.stepcentroid = result.centroid;
        std::int32_t laststep = -1;
        // Checked here because activeroute would throw, and the status would then be left half
        // updated.
        if (factiveroute >= 0 && factiveroute < static_cast<std::int32_t>(froutes.size()))
            laststep = static_cast<std::int32_t>(activeroute().steps.size()) - 1;
        // The first step counts as the start however far along it the asset is. The end needs both
        // the last step and its full length; anything else is on the route.
        if (result.stepno == 0)
            froutestatus.status = rsvstart;
        else if (result.stepno == laststep && froutestatus.stepdistancedone >= froutestatus.stepdistance)
            froutestatus.status = rsvend;
        else
            froutestatus.status = rsvonroute;
        // Copied only after a match, which makes this the last known progress on the route.
        fcompletedstatus = froutestatus;
    } catch (const std::exception& e) {
        report("arouterecordobject.updatetripstatus : ", e);
    }
}

// Makes an asset the one followed along the route, in place of any earlier one. The earlier one is
// deregistered first, then the new one is matched to the route, and position reports are requested
// last, when the status is ready for them.
void arouterecordobject::registeredasset(std::uint32_t assetid, const QString& assetlabel,
                                         const afloatpoint& location, const QString& locationlabel)
{
    if (fassignedasset.assetid != routeassetnone) {
        // The callbacks get only this object, so fworkassetrecord has to name the asset concerned
        // before each call.
        fworkassetrecord = fassignedasset;
        if (AssetPosDeregister)
            AssetPosDeregister(this);
    }
    fassignedasset.assignedasset = true;
    fassignedasset.assetid = assetid;
    fassignedasset.assetname = assetlabel;
    fassignedasset.location.location = location;
    fassignedasset.location.text = locationlabel;
    arouteStepResultRecord result;
    findsteplocation(location, 0, result);
    froutestatus.validroute = true;
    // Cleared before updatetripstatus, which copies froutestatus over it on a match. It therefore
    // becomes valid only once the asset has been found on the route.
    fcompletedstatus.validroute = false;
    vo::debuglog::message(
        QStringLiteral("**************************** Register Asset *****************************"));
    updatetripstatus(result);
    fworkassetrecord = fassignedasset;
    if (AssetPosRegister)
        AssetPosRegister(this);
}

void arouterecordobject::registerrouteasset(std::uint32_t assetid, const QString& assetlabel,
                                            const afloatpoint& location, const QString& locationlabel)
{
    try {
        // An asset is listed once; registering it again neither adds it nor calls AssetPosRegister
        // a second time.
        for (const arouteAssetRecord& a : frouteassets)
            if (a.assetid == assetid)
                return;
        arouteAssetRecord a;
        a.assignedasset = false;
        a.assetid = assetid;
        a.assetname = assetlabel;
        a.location.location = location;
        a.location.text = locationlabel;
        a.stepno = -1;
        frouteassets.push_back(a);
        fworkassetrecord = a;
        if (AssetPosRegister)
            AssetPosRegister(this);
    } catch (const std::exception& e) {
        report("arouterecordobject.registerrouteasset : ", e);
    }
}

// Takes a new position of the followed asset: store it, search the whole route from step 0, update
// the status, then tell the display. The callback comes last so that it sees the new status, and
// it also comes when the asset is off the route.
void arouterecordobject::registerassetposrecordupdate(const auipositionrecord& record)
{
    if (fstopping)
        return;
    try {
        vo::debuglog::message(QStringLiteral("arouterecordobject.registerassetposrecordupdate"));
        fassignedasset.location.location = afloatpoint{record.longitude, record.latitude};
        fassignedasset.location.text = record.posdesc;
        arouteStepResultRecord result;
        findsteplocation(fassignedasset.location.location, 0, result);
        updatetripstatus(result);
        if (RouteDisplayChange)
            RouteDisplayChange(this);
    } catch (const std::exception& e) {
        report("arouterecordobject.registerassetposrecordupdate : ", e);
    }
}

void arouterecordobject::assetwaypointposrecordupdate(const auipositionrecord& record)
{
    if (fstopping)
        return;
    try {
        // Ids are unique in this list, so the search ends at the first match. A position for an
        // asset not listed here changes nothing.
        for (arouteAssetRecord& a : frouteassets)
            if (a.assetid == record.assetid) {
                a.location.location = afloatpoint{record.longitude, record.latitude};
                a.location.text = record.posdesc;
                break;
            }
    } catch (const std::exception& e) {
        report("arouterecordobject.assetwaypointposrecordupdate : ", e);
    }
}

// Releases the followed asset and then the waypoint assets, calling AssetPosDeregister for each.
// The inner try blocks keep a fault in one group from stopping the other or the reset of the
// status.
void arouterecordobject::clearPositionAssets()
{
    try {
        if (fassignedasset.assetid != routeassetnone) {
            try {
                fworkassetrecord = fassignedasset;
                if (AssetPosDeregister)
                    AssetPosDeregister(this);
            } catch (const std::exception& e) {
                report("Gen3Func arouterecordobject.clearPositionAssets Stop assigned asset pos reporting : ", e);
            }
        }
        // Marks that no asset is followed, so a second call, such as the one from the destructor
        // after clear, does not deregister it again.
        fassignedasset.assetid = routeassetnone;
        froutestatus.validroute = true;
        froutestatus.status = rsvnone;
        froutestatus.stepno = -1;
        fcompletedstatus.validroute = false;
        try {
            // The try stands around the whole loop: a fault ends it, and the assets after that one
            // get no callback.
            for (const arouteAssetRecord& a : frouteassets) {
                fworkassetrecord = a;
                if (AssetPosDeregister)
                    AssetPosDeregister(this);
            }
        } catch (const std::exception& e) {
            report("Gen3Func arouterecordobject.clearPositionAssets Stop asset waypoints pos reporting : ", e);
        }
        // Emptied even after such a fault, so the record starts without waypoint assets.
        frouteassets.clear();
    } catch (const std::exception& e) {
        report("arouterecordobject.clearPositionAssets : ", e);
    }
}
