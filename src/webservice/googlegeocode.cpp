/*
 * Looks up the address and place id of one map position in a single blocking call, catching
 * standard exceptions and logging them instead of passing them on.
 */
#include "webservice/googlegeocode.h"

#include "data/faultlog.h"
#include "platform/debuglog/debuglog.h"
#include "webservice/mapwebservice.h"

#include <stdexcept>

void googlegeocode(const afloatpoint& point, agooglegeocoderesult& result)
{
    googlegeocode(point, result, amapservicelimits{});
}

void googlegeocode(const afloatpoint& point, agooglegeocoderesult& result, const amapservicelimits& limits)
{
    try {
        const QString key = mapservicekeyparam();
        // Cleared before anything is sent, so a result object used again cannot show the previous
        // position's address when a later step returns early or throws.
        result.placeid.clear();
        result.textlocation.clear();
        result.location = point;
        const amapservicesettings settings = mapservicesettings();
        if (settings.host.isEmpty())
            throw std::runtime_error("Map service host not set");
        const QByteArray reply = mapserviceget(geocodeaddress(settings.host, point, key), settings, {}, limits);
        if (reply.isEmpty())
            return;
        const ageocodereply r = readgeocodereply(reply);
        if (r.status == QLatin1String("OK")) {
            result.textlocation = r.address;
            result.placeid = r.placeid;
        } else {
            // A status other than "OK" is an answer and not a fault: it goes to the debug log
            // only, and both texts stay empty.
            vo::debuglog::value(QStringLiteral("geocodemapcordinates Result"), replystatustext(r.status));
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Google Map Functions - googlegeocode : ") + QString::fromStdString(e.what()), &e);
    }
}
