/*
 * Turns the map page's tagged text into changes of a route record, in two stages.
 * readdirectionfeedback splits the text into elements, checks the values by element name and
 * returns the ones that read. applydirectionfeedback then takes one action at a time, checks its
 * index against the record's present routes or points, and says whether to request directions
 * again, select a route or show an error. Range checks wait for the second stage because only the
 * record knows how many routes and via points it holds.
 */
#include "webservice/directionfeedback.h"

#include "foundation/strfunc_xml.h"
#include "platform/debuglog/debuglog.h"
#include "webservice/gen3func_routes.h"

#include <QStringList>

#include <cmath>

namespace {

// A request carries its start, its end and at most this many via points.
constexpr std::size_t kFeedbackMaxViaPoints = 8;

void feedbackdropped(const QString& why, const QString& element)
{
    vo::debuglog::value(QStringLiteral("Direction feedback dropped : ") + why, element);
}

// The comma-separated numbers of value, exactly count of them, each finite.
bool feedbacknumbers(const QString& value, int count, std::vector<double>& out)
{
    // split keeps empty parts, so "1,,2" counts as three and then fails on the empty one.
    const QStringList parts = value.split(QLatin1Char(','));
    if (parts.size() != count)
        return false;
    out.clear();
    for (const QString& p : parts) {
        bool ok = false;
        const double v = p.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return false;
        out.push_back(v);
    }
    return true;
}

bool feedbackindex(const QString& value, std::int32_t& index)
{
    // Only the form is checked: "-1" reads well here and is turned away by applydirectionfeedback.
    bool ok = false;
    const int v = value.trimmed().toInt(&ok);
    if (!ok)
        return false;
    index = v;
    return true;
}

bool feedbackpoint(double lng, double lat, afloatpoint& p)
{
    // The limits themselves are allowed. x takes the longitude and y the latitude, the order in
    // which the page sends them.
    if (lng < -180 || lng > 180 || lat < -90 || lat > 90)
        return false;
    p = afloatpoint{lng, lat};
    return true;
}

} // namespace

std::vector<adirectionfeedback> readdirectionfeedback(const QString& text)
{
    std::vector<adirectionfeedback> actions;
    QStringList elements;
    expandxml(text, elements, 0, true);
    for (const QString& element : elements) {
        const int close = element.indexOf(QLatin1Char('>'));
        // "<click>2</click>" has its first '>' at 6, which gives the name "click". A missing '>'
        // (-1) and an empty name "<>" (1) both fall below 2.
        if (!element.startsWith(QLatin1Char('<')) || close < 2) {
            feedbackdropped(QStringLiteral("not an element"), element);
            continue;
        }
        const QString name = element.mid(1, close - 1).toLower();
        const QString value = getxmltag(element, 1);
        adirectionfeedback a;
        a.text = value;
        std::vector<double> n;
        bool ok = true;
        if (name == QLatin1String("rtchange")) {
            a.kind = dfkrtchange;
            // The order of the tests matters: n has its four entries only once feedbacknumbers has
            // succeeded.
            ok = feedbacknumbers(value, 4, n) && feedbackpoint(n[0], n[1], a.from) && feedbackpoint(n[2], n[3], a.to);
        } else if (name == QLatin1String("rtsechange")) {
            a.kind = dfkrtsechange;
            // The marker arrives among the coordinates as a double, so it must be whole and below
            // a million in size before the cast to 32 bits.
            ok = feedbacknumbers(value, 5, n) && n[0] == std::floor(n[0]) && std::fabs(n[0]) < 1e6
                 && feedbackpoint(n[1], n[2], a.from) && feedbackpoint(n[3], n[4], a.to);
            if (ok)
                a.index = std::int32_t(n[0]);
        } else if (name == QLatin1String("click")) {
            a.kind = dfkclick;
            ok = feedbackindex(value, a.index);
        } else if (name == QLatin1String("clickdel")) {
            a.kind = dfkclickdel;
            ok = feedbackindex(value, a.index);
        } else if (name == QLatin1String("error")) {
            a.kind = dfkerror;
        } else {
            feedbackdropped(QStringLiteral("unknown element"), element);
            continue;
        }
        // A bad element is skipped alone; the ones after it are still read.
        if (!ok) {
            feedbackdropped(QStringLiteral("bad values"), element);
            continue;
        }
        actions.push_back(a);
    }
    return actions;
}

adirectionfeedbackresult applydirectionfeedback(arouterecordobject& record, const adirectionfeedback& action)
{
    adirectionfeedbackresult r;
    switch (action.kind) {
    case dfkrtchange: {
        awaypointrecordlist list;
        record.insertwaypoint(action.from, action.to, list);
        // insertwaypoint leaves the list empty when it finds no place for the point; the outcome
        // then stays dfonone and the request is untouched.
        if (list.empty())
            break;
        record.repopulaterequest(list);
        r.outcome = dforerequest;
        break;
    }
    case dfkrtsechange:
        vo::debuglog::value(QStringLiteral("Tgooglemapfuncframe.directionStartEndchangereceived"), action.text);
        if (record.changestartend(action.index, action.from, action.to))
            r.outcome = dforerequest;
        break;
    case dfkclick:
        if (action.index < 0 || action.index >= std::int32_t(record.Routes().size())) {
            feedbackdropped(QStringLiteral("no such route"), action.text);
            break;
        }
        r.outcome = dfoselect;
        r.index = action.index;
        break;
    case dfkclickdel: {
        awaypointrecordlist list;
        record.getrequestwaypoints(list);
        // Only a via point may go: the start and the end stay.
        if (action.index < 1 || std::size_t(action.index) + 1 >= list.size()) {
            feedbackdropped(QStringLiteral("no such via point"), action.text);
            break;
        }
        list.erase(list.begin() + action.index);
        // Counted after the removal, with 2 for the start and the end: more than 10 remaining
        // points are refused.
        if (list.size() > kFeedbackMaxViaPoints + 2) {
            feedbackdropped(QStringLiteral("too many via points"), action.text);
            break;
        }
        record.repopulaterequest(list);
        r.outcome = dforerequest;
        break;
    }
    case dfkerror:
        r.outcome = dfoerror;
        r.text = action.text;
        break;
    }
    return r;
}
