/*
 * Runs the map service requests of one search owner. Each request is refused while the client is
 * stopping or the usage lock is set, then fetches the settings, sends through get() and reads the
 * reply; standard exceptions are logged and end in an empty result. The search session lives in
 * fsearchtoken under ftokenlock: autocomplete makes a token when there is none, and details ends
 * the session. The point of counting differs: autocomplete counts before it sends, details and
 * geocode once a reply is in, and directions after either outcome.
 */
#include "webservice/placesearchclient.h"

#include "data/faultlog.h"
#include "data/globals.h"
#include "platform/debuglog/debuglog.h"

#include <QUuid>

#include <stdexcept>

namespace {

void logfailure(const char* operation, const std::exception& e)
{
    logfaults(QStringLiteral("Tgooglemapfuncframe.") + QLatin1String(operation) + QStringLiteral(" : ")
                  + QString::fromStdString(e.what()),
              &e);
}

} // namespace

QString preparesearchtext(const QString& text)
{
    QString prepared;
    prepared.reserve(text.size());
    // A space is dropped when the text so far already ends in one: "  12   Main  St " becomes "12
    // Main St". Tabs inside the text are kept, as only the plain space is compared.
    for (const QChar c : text.trimmed())
        if (c != QLatin1Char(' ') || !prepared.endsWith(QLatin1Char(' ')))
            prepared += c;
    return prepared;
}

QString getnewsessiontoken()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

aplacesearchclient::aplacesearchclient(agooglebillingobject* billing)
    : fbilling(billing), fgooglekey(mapservicekeyparam()), ftokenmaker(&getnewsessiontoken)
{
}

agooglebillingobject* aplacesearchclient::billing() const
{
    return fbilling ? fbilling : GoogleBilling;
}

bool aplacesearchclient::billinglocked() const
{
    const agooglebillingobject* b = billing();
    // Without a usage counter nothing is locked, and requests go out uncounted.
    return b && b->fbillinglocked.load();
}

QString aplacesearchclient::searchtoken() const
{
    std::lock_guard g(ftokenlock);
    return fsearchtoken;
}

void aplacesearchclient::clearsearchtoken()
{
    std::lock_guard g(ftokenlock);
    fsearchtoken.clear();
}

std::optional<amapservicesettings> aplacesearchclient::settings()
{
    amapservicesettings s = mapservicesettings();
    if (!s.host.isEmpty())
        return s;
    // exchange sets the flag and gives its old value in one step, so of several threads arriving
    // together just one logs. The flag is not reset, so a client reports this once in its life.
    if (!fhostnotsetlogged.exchange(true))
        logfaults(QStringLiteral("Map service host not set"));
    return std::nullopt;
}

QByteArray aplacesearchclient::get(const amapserviceaddress& address, const amapservicesettings& s,
                                   const std::function<bool()>& cancelled)
{
    // Both reasons to abort are joined in one test. cancelled is called only when it holds a
    // function, as calling an empty std::function throws.
    return mapserviceget(
        address, s, [this, &cancelled] { return fstopping.load() || (cancelled && cancelled()); }, flimits);
}

std::vector<amapserviceprediction> aplacesearchclient::autocomplete(const QString& searchtext,
                                                                    const std::optional<afloatpoint>& reference,
                                                                    const afloatpoint& bias, double radius)
{
    try {
        const QString text = preparesearchtext(searchtext);
        // Refused before a token is made, so an empty text neither starts a session nor counts a
        // use.
        if (fstopping || billinglocked() || text.isEmpty())
            return {};
        const auto s = settings();
        if (!s)
            return {};
        QString token;
        bool newsession = false;
        {
            // Testing and making the token under one lock lets concurrent calls share a session,
            // with only the maker of the token counting it. ftokenmaker runs with the lock held,
            // so it must not call searchtoken or clearsearchtoken: the mutex is not recursive.
            std::lock_guard g(ftokenlock);
            if (fsearchtoken.isEmpty()) {
                fsearchtoken = ftokenmaker();
                newsession = true;
            }
            // A copy for this request, since another thread may clear the member once the lock is
            // released.
            token = fsearchtoken;
        }
        // Counted outside the lock and before sending. If the request then fails, the token stays,
        // and the next search goes on in the same session without another count.
        if (newsession)
            if (agooglebillingobject* b = billing())
                b->add(gbtautocomplete);
        const amapserviceaddress address =
            autocompleteaddress(s->host, text, token, reference ? &*reference : nullptr, bias, radius, fgooglekey);
        vo::debuglog::value(QStringLiteral("getsearchresults URL"), address.logged);
        const QByteArray reply = get(address, *s);
        vo::debuglog::value(QStringLiteral("populateGoogleSearchList Result"), QString::fromUtf8(reply));
        aautocompletereply r = readautocompletereply(reply);
        if (r.status != QLatin1String("OK")) {
            vo::debuglog::message(QStringLiteral("getsearchresults : ") + replystatustext(r.status));
            return {};
        }
        // The explicit move is needed because a member of a local variable is otherwise copied on
        // return.
        return std::move(r.predictions);
    } catch (const std::exception& e) {
        logfailure("populateGoogleSearchList", e);
    }
    return {};
}

std::optional<adetailsreply> aplacesearchclient::details(const QString& placeid, const QString& sessiontoken,
                                                         const std::function<bool()>& cancelled)
{
    try {
        if (fstopping || billinglocked())
            return std::nullopt;
        // Cleared before the request goes out, so the session is over even when no host is set or
        // the request fails.
        clearsearchtoken();
        const auto s = settings();
        if (!s)
            return std::nullopt;
        const QByteArray reply = get(detailsaddress(s->host, placeid, sessiontoken, fgooglekey), *s, cancelled);
        // get throws when the request fails, so a reply has arrived here. Counting before the
        // reader runs keeps the count even if the reply turns out unreadable.
        if (agooglebillingobject* b = billing())
            b->add(gbtdetails);
        adetailsreply r = readdetailsreply(reply);
        if (r.status == QLatin1String("OK"))
            clearsearchtoken();
        return r;
    } catch (const std::exception& e) {
        logfailure("populateinfosearchdetails", e);
    }
    return std::nullopt;
}

std::optional<ageocodereply> aplacesearchclient::geocode(const afloatpoint& point)
{
    try {
        if (fstopping || billinglocked())
            return std::nullopt;
        const auto s = settings();
        if (!s)
            return std::nullopt;
        const QByteArray reply = get(geocodeaddress(s->host, point, fgooglekey), *s);
        if (agooglebillingobject* b = billing())
            b->add(gbtgeocode);
        // A reply that comes in after a stop has been counted but is not handed on.
        if (fstopping || reply.isEmpty())
            return std::nullopt;
        ageocodereply r = readgeocodereply(reply);
        if (r.status != QLatin1String("OK")) {
            vo::debuglog::value(QStringLiteral("geocodemapcordinates Result"), replystatustext(r.status));
            return std::nullopt;
        }
        return r;
    } catch (const std::exception& e) {
        logfailure("geocodemapcordinates", e);
    }
    return std::nullopt;
}

aplacesearchclient::adirectionsreply aplacesearchclient::directions(const std::vector<afloatpoint>& points,
                                                                    bool alternatives)
{
    adirectionsreply r;
    try {
        // A route needs both an origin and a destination, so fewer than two points send nothing
        // and count nothing.
        if (fstopping || billinglocked() || points.size() < 2)
            return r;
        const auto s = settings();
        if (!s)
            return r;
        // Set before the request and left true when it fails, so the caller can tell a failed
        // request from a refused one.
        r.sent = true;
        QByteArray reply;
        try {
            reply = get(directionsaddress(s->host, points, alternatives, fgooglekey), *s);
        } catch (...) {
            // The failed request is counted here and the exception passed on, so the outer handler
            // still logs it.
            if (agooglebillingobject* b = billing())
                b->add(gbtdirections);
            throw;
        }
        if (agooglebillingobject* b = billing())
            b->add(gbtdirections);
        if (fstopping || reply.isEmpty())
            return r;
        r.status = readdirectionsstatus(reply);
        // The body is kept for other statuses than "OK" too; the caller has to look at status.
        r.body = reply;
    } catch (const std::exception& e) {
        // Emptied so that a failure leaves no half-filled reply.
        r.status.clear();
        r.body.clear();
        logfailure("getdirections", e);
    }
    return r;
}
