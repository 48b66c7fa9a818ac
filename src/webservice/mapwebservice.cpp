/*
 * Builds the request addresses of the map service, sends them and turns the JSON replies into
 * plain structs. An address function gives the address with and without the key; mapserviceget
 * sends the one with the key and throws when the request fails. The readers check that the body is
 * a JSON object and take its status first, and other fields are filled only when that is "OK". The
 * one piece of shared state is the settings override, which is kept behind a mutex and goes before
 * the settings file.
 */
#include "webservice/mapwebservice.h"

#include "data/options.h"
#include "platform/http/httpclient.h"
#include "platform/ini/inifile.h"

#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace {

std::mutex g_settingslock;
// Guarded by g_settingslock. Empty means no override, and mapservicesettings then reads the file.
std::optional<amapservicesettings> g_settings;

const QString kComponents = QStringLiteral("country:ZA|country:LS|country:SZ|country:NA|country:BW");
const QString kFields = QStringLiteral("name,formatted_address,geometry,type,icon");

// Builds "https://host/path?" + the parameters joined by "&", the key last.
class addressbuilder
{
public:
    addressbuilder(const QString& host, const char* path)
        : fbase(QStringLiteral("https://") + host + QLatin1String(path) + QLatin1Char('?'))
    {
    }
    // The value goes in as given, so free text must pass through encoded() first: a bare "&" in it
    // would begin another parameter.
    addressbuilder& add(const char* name, const QString& value)
    {
        if (!fquery.isEmpty())
            fquery += QLatin1Char('&');
        fquery += QLatin1String(name) + QLatin1Char('=') + value;
        return *this;
    }
    amapserviceaddress withkey(const QString& keyparam) const
    {
        // With the query "a=1" and the parameter "key=K", logged ends in "?a=1" and url in
        // "?a=1&key=K". With no query the "&" is left out.
        amapserviceaddress a;
        a.logged = fbase + fquery;
        a.url = a.logged + (fquery.isEmpty() ? QString() : QStringLiteral("&")) + keyparam;
        return a;
    }

private:
    QString fbase;
    QString fquery;
};

QString encoded(const QString& value)
{
    // The percent encoding of the UTF-8 bytes is plain ASCII, so reading it as Latin-1 loses
    // nothing: "a&b c" becomes "a%26b%20c".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString latlng(const afloatpoint& p, int decimals)
{
    // The service wants the latitude first, while a point holds the longitude in x: x 28.5 and y
    // -26.25 with 6 decimals give "-26.250000,28.500000". The 'f' format keeps tiny values from
    // being written with an exponent.
    return QString::number(p.y, 'f', decimals) + QLatin1Char(',') + QString::number(p.x, 'f', decimals);
}

using json = nlohmann::json;

// Being noreturn, it lets the readers go on after a failed check without a return value of their
// own.
[[noreturn]] void badreply(const std::string& why)
{
    throw std::runtime_error("the map service reply " + why);
}

json parsed(const QByteArray& reply)
{
    // The last argument turns the parser's exceptions off. A syntax error then gives a discarded
    // value, and the caller gets the runtime_error of badreply like for the other faults in a
    // reply.
    json j = json::parse(reply.constData(), reply.constData() + reply.size(), nullptr, false);
    if (j.is_discarded())
        badreply("is not JSON");
    if (!j.is_object())
        badreply("is not a JSON object");
    return j;
}

// A member of an object; null when absent.
const json* member(const json& object, const char* name)
{
    // The pointer leads into object and is good only while that document lives. A member that is
    // present with the JSON value null is found too, and is not the same as an absent one.
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

const json* objectmember(const json& object, const char* name)
{
    // Absent gives a null pointer, which callers treat as nothing to read; a member of another
    // type, JSON null included, throws.
    const json* m = member(object, name);
    if (m && !m->is_object())
        badreply(std::string("member \"") + name + "\" is not an object");
    return m;
}

QString textmember(const json& object, const char* name)
{
    const json* m = member(object, name);
    if (!m)
        return QString();
    // Checked before get, which would otherwise throw the JSON library's own exception type.
    if (!m->is_string())
        badreply(std::string("member \"") + name + "\" is not a text");
    return QString::fromStdString(m->get<std::string>());
}

// A number given as a number or as a decimal text ("." decimals).
std::optional<double> numbermember(const json& object, const char* name)
{
    // Does not throw on a wrong type but gives nullopt, as for an absent member, so a caller that
    // must tell the two apart asks member() as well. The text " 12.5 " gives 12.5, and "12,5"
    // gives nullopt.
    const json* m = member(object, name);
    if (!m)
        return std::nullopt;
    if (m->is_number())
        return m->get<double>();
    if (m->is_string()) {
        bool ok = false;
        const double v = QString::fromStdString(m->get<std::string>()).trimmed().toDouble(&ok);
        if (ok)
            return v;
    }
    return std::nullopt;
}

QString statusof(const json& j)
{
    return textmember(j, "status");
}

} // namespace

bool mapservicepointvalid(const afloatpoint& p)
{
    // The limits themselves pass, so 180 and -90 are valid. The 200,200 that adetailsreply starts
    // with fails, so a place without a position cannot pass for one.
    return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= 180 && std::fabs(p.y) <= 90;
}

bool mapservicedistancevalid(double metres)
{
    return std::isfinite(metres) && metres >= 0 && metres <= kmapserviceearthcircumference;
}

amapservicesettings mapservicesettings()
{
    {
        // The inner block lets go of the lock before the settings file is read, so other threads
        // do not wait on file access.
        std::lock_guard g(g_settingslock);
        if (g_settings)
            return *g_settings;
    }
    vo::ini::IniFile ini(options().settingsfile(), true);
    amapservicesettings s;
    // Trimmed so that a host of blanks only counts as empty, which is what callers test before
    // they send.
    s.host = ini.ReadString(QStringLiteral("Installation"), QStringLiteral("MapServiceHost"), QString()).trimmed();
    s.authorityfile =
        ini.ReadString(QStringLiteral("Installation"), QStringLiteral("MapServiceAuthorityFile"), QString()).trimmed();
    return s;
}

void setmapservicesettings(const amapservicesettings* settings)
{
    std::lock_guard g(g_settingslock);
    // The settings are copied under the lock, so the caller's object need not outlive the call.
    if (settings)
        g_settings = *settings;
    else
        g_settings.reset();
}

QString mapservicekeyparam()
{
    const QString key = options().mapservicekey();
    // A stored "abc" becomes "key=abc", and a stored "key=abc" stays as it is. The comparison
    // minds the case.
    return key.startsWith(QLatin1String("key=")) ? key : QStringLiteral("key=") + key;
}

amapserviceaddress autocompleteaddress(const QString& host, const QString& input, const QString& sessiontoken,
                                       const afloatpoint* reference, const afloatpoint& location, double radius,
                                       const QString& keyparam)
{
    addressbuilder b(host, "/maps/api/place/autocomplete/json");
    b.add("input", encoded(input)).add("sessiontoken", encoded(sessiontoken));
    // No place can be asked about a position that is none: such a reference
    // or bias is left out rather than sent as "nan" or out of range.
    if (reference && mapservicepointvalid(*reference))
        b.add("origin", latlng(*reference, 6));
    if (mapservicepointvalid(location)) {
        // NaN is sorted out first because clamp would hand it on, and converting it to an integer
        // is undefined. The clamp also keeps infinity and negative values within range, and the
        // cast drops the fraction: 1500.9 is sent as 1500.
        const double metres = std::isnan(radius) ? 0 : std::clamp(radius, 0.0, kmapserviceearthcircumference);
        b.add("location", latlng(location, 6)).add("radius", QString::number(static_cast<qint64>(metres)));
    }
    b.add("components", kComponents);
    return b.withkey(keyparam);
}

amapserviceaddress detailsaddress(const QString& host, const QString& placeid, const QString& sessiontoken,
                                  const QString& keyparam)
{
    addressbuilder b(host, "/maps/api/place/details/json");
    b.add("place_id", encoded(placeid)).add("sessiontoken", encoded(sessiontoken)).add("fields", kFields);
    return b.withkey(keyparam);
}

amapserviceaddress geocodeaddress(const QString& host, const afloatpoint& point, const QString& keyparam)
{
    addressbuilder b(host, "/maps/api/geocode/json");
    b.add("latlng", latlng(point, 8));
    return b.withkey(keyparam);
}

amapserviceaddress directionsaddress(const QString& host, const std::vector<afloatpoint>& points,
                                     bool alternatives, const QString& keyparam)
{
    addressbuilder b(host, "/maps/api/directions/json");
    // front() and back() need at least one point. With exactly one, origin and destination are the
    // same.
    if (!points.empty()) {
        b.add("origin", latlng(points.front(), 8)).add("destination", latlng(points.back(), 8));
        QString via;
        // Goes over the points between the first and the last. Points A, B, C, D give origin A,
        // destination D and the waypoints "via:B%7Cvia:C"; "%7C" is the "|" between them, written
        // encoded because add() does not encode. Two points give no waypoints parameter.
        for (std::size_t i = 1; i + 1 < points.size(); ++i)
            via += (via.isEmpty() ? QString() : QStringLiteral("%7C")) + QStringLiteral("via:") + latlng(points[i], 8);
        if (!via.isEmpty())
            b.add("waypoints", via);
    }
    if (alternatives)
        b.add("alternatives", QStringLiteral("true"));
    b.add("units", QStringLiteral("metric"));
    return b.withkey(keyparam);
}

QByteArray mapserviceget(const amapserviceaddress& address, const amapservicesettings& settings,
                         const std::function<bool()>& cancelled, const amapservicelimits& limits)
{
    vo::http::GetOptions o;
    o.timeoutMs = limits.timeoutms;
    o.connectTimeoutMs = limits.connecttimeoutms;
    o.authorityFile = settings.authorityfile;
    o.cancelled = cancelled;
    const vo::http::GetResult r = vo::http::getToMemory(address.url, o);
    // The error result becomes an exception here, so callers need only one failure path for the
    // transfer and the readers.
    if (!r.ok())
        throw std::runtime_error(r.error.toStdString());
    return r.body;
}

aautocompletereply readautocompletereply(const QByteArray& reply)
{
    const json j = parsed(reply);
    aautocompletereply r;
    r.status = statusof(j);
    // A status other than "OK" is no exception: it is handed back with an empty list, and the
    // caller decides what to log.
    if (r.status != QLatin1String("OK"))
        return r;
    const json* list = member(j, "predictions");
    if (!list)
        return r;
    if (!list->is_array())
        badreply("member \"predictions\" is not an array");
    for (const json& item : *list) {
        // Tested before the item is looked at, so entries beyond the limit are neither read nor
        // able to fail the reply.
        if (r.predictions.size() >= kmapservicemaxpredictions)
            break;
        if (!item.is_object())
            badreply("has a prediction that is not an object");
        amapserviceprediction p;
        // Without this object the prediction is still listed, with both texts empty.
        if (const json* f = objectmember(item, "structured_formatting")) {
            p.maintext = textmember(*f, "main_text");
            p.secondarytext = textmember(*f, "secondary_text");
        }
        p.placeid = textmember(item, "place_id");
        // An unreadable or impossible distance only leaves distanceactive false; it does not cost
        // the place its row.
        if (const auto d = numbermember(item, "distance_meters"); d && mapservicedistancevalid(*d)) {
            p.distanceactive = true;
            p.distance = *d;
        }
        r.predictions.push_back(std::move(p));
    }
    return r;
}

adetailsreply readdetailsreply(const QByteArray& reply)
{
    const json j = parsed(reply);
    adetailsreply r;
    r.status = statusof(j);
    if (r.status != QLatin1String("OK"))
        return r;
    const json* result = objectmember(j, "result");
    if (!result)
        return r;
    r.address = textmember(*result, "formatted_address");
    r.icon = textmember(*result, "icon");
    const json* geometry = objectmember(*result, "geometry");
    const json* location = geometry ? objectmember(*geometry, "location") : nullptr;
    if (location) {
        // numbermember gives nullopt both for an absent and for an unreadable number, so presence
        // is noted apart. An absent "lat" leaves the place not located, while a "lat" of "abc"
        // fails the whole reply.
        const bool haslng = member(*location, "lng"), haslat = member(*location, "lat");
        const auto lng = numbermember(*location, "lng"), lat = numbermember(*location, "lat");
        if ((haslng && !lng) || (haslat && !lat))
            badreply("has a position that is not a number");
        // "nan", "inf" or a place beyond the poles is read as numbers, and
        // is no position: the place stays not located.
        if (lng && lat && mapservicepointvalid(afloatpoint{*lng, *lat})) {
            r.located = true;
            r.location = afloatpoint{*lng, *lat};
        }
    }
    return r;
}

ageocodereply readgeocodereply(const QByteArray& reply)
{
    const json j = parsed(reply);
    ageocodereply r;
    r.status = statusof(j);
    if (r.status != QLatin1String("OK"))
        return r;
    const json* list = member(j, "results");
    if (!list)
        return r;
    if (!list->is_array())
        badreply("member \"results\" is not an array");
    // front() of an empty array is undefined, so an "OK" without results ends here with empty
    // texts.
    if (list->empty())
        return r;
    if (!list->front().is_object())
        badreply("has a result that is not an object");
    // Only the first result is used; the rest are not even checked.
    r.address = textmember(list->front(), "formatted_address");
    r.placeid = textmember(list->front(), "place_id");
    return r;
}

QString readdirectionsstatus(const QByteArray& reply)
{
    // The whole body is parsed, so a broken one throws here. An object without a status gives an
    // empty text.
    return statusof(parsed(reply));
}

QString replystatustext(const QString& status)
{
    return status == QLatin1String("ZERO_RESULTS") ? QStringLiteral("No Results")
                                                   : QStringLiteral("Error Result [") + status + QLatin1Char(']');
}
