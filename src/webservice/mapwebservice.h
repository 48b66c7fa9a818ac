#pragma once
// The map web service over HTTPS: where it is, the key parameter, one address
// builder per request, the HTTPS get and the readers of the replies. No
// widgets: the side panel, the map point info panel and the route record use it.

#include "foundation/GISFunc.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// Section "Installation" of the settings file: "MapServiceHost" (host and an
// optional ":port"; empty: nothing is sent) and "MapServiceAuthorityFile" (a
// PEM file trusted for the service in place of the system's authorities).
struct amapservicesettings
{
    QString host;
    QString authorityfile;
};

// The settings as the settings file holds them now, or the ones set below.
amapservicesettings mapservicesettings();
// Replaces the settings file's values (the demonstration and tests); null
// returns to the file.
void setmapservicesettings(const amapservicesettings* settings);

// "key=" and the service key of the options; an organisation key that is
// stored beginning "key=" already is the whole parameter as stored.
QString mapservicekeyparam();

// A request address, and the same without the key parameter for the debug log.
struct amapserviceaddress
{
    QString url;
    QString logged;
};

// Place autocomplete; reference is null when there is no reference point.
amapserviceaddress autocompleteaddress(const QString& host, const QString& input, const QString& sessiontoken,
                                       const afloatpoint* reference, const afloatpoint& location, double radius,
                                       const QString& keyparam);
amapserviceaddress detailsaddress(const QString& host, const QString& placeid, const QString& sessiontoken,
                                  const QString& keyparam);
amapserviceaddress geocodeaddress(const QString& host, const afloatpoint& point, const QString& keyparam);
// points: first the origin, last the destination, the rest passed through.
amapserviceaddress directionsaddress(const QString& host, const std::vector<afloatpoint>& points,
                                     bool alternatives, const QString& keyparam);

// Limits of one request: the default ones, or shorter ones in tests.
struct amapservicelimits
{
    long timeoutms = 20000;
    long connecttimeoutms = 10000;
};

// GETs the address. Throws std::runtime_error on every failure (no connection,
// TLS, an HTTP error status, a body over 8 MB, a cancel); the message never
// holds the address. cancelled (may be empty) is polled while it runs.
QByteArray mapserviceget(const amapserviceaddress& address, const amapservicesettings& settings,
                         const std::function<bool()>& cancelled = {}, const amapservicelimits& limits = {});

// A position the service may name: both numbers finite, the longitude within
// -180..180 and the latitude within -90..90.
bool mapservicepointvalid(const afloatpoint& p);
// A distance worth showing: finite, not negative and not beyond the Earth's
// circumference (metres).
bool mapservicedistancevalid(double metres);
inline constexpr double kmapserviceearthcircumference = 40075017;
// An autocomplete reply gives at most this many places, as the local sources
// do: a reply of thousands would build thousands of rows.
inline constexpr std::size_t kmapservicemaxpredictions = 20;

// Readers of the replies. Each throws std::runtime_error when the reply is not
// a JSON object or a member it reads has the wrong type; fields not present
// are left empty. The other fields are read only on status "OK".
struct amapserviceprediction
{
    QString maintext;
    QString secondarytext;
    QString placeid;
    bool distanceactive = false; // "distance_meters" was present and a distance (above)
    double distance = 0;
};

struct aautocompletereply
{
    QString status;
    std::vector<amapserviceprediction> predictions; // the first kmapservicemaxpredictions
};

struct adetailsreply
{
    QString status;
    QString address;
    bool located = false; // "lng" and "lat" were both present and a position (above)
    afloatpoint location{200, 200};
    QString icon;
};

struct ageocodereply
{
    QString status;
    QString address;
    QString placeid;
};

aautocompletereply readautocompletereply(const QByteArray& reply);
// The "status" of a directions reply (the route record reads the rest).
QString readdirectionsstatus(const QByteArray& reply);
adetailsreply readdetailsreply(const QByteArray& reply);
ageocodereply readgeocodereply(const QByteArray& reply);

// The debug log's text for a status other than "OK": "No Results" for
// "ZERO_RESULTS", else "Error Result [" + status + "]".
QString replystatustext(const QString& status);
