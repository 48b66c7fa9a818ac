#pragma once
// The web side of one search owner (the side panel): place autocomplete in a
// session, the place details that end the session and the geocoding of a
// route point, with the usage counts and the usage lock. The key parameter is
// taken once, when the client is made. Each request logs its own failure and
// gives no results; none raises.

#include "foundation/GISFunc.h"
#include "webservice/mapwebservice.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class agooglebillingobject;

class aplacesearchclient
{
public:
    // billing null: the program's usage counter (GoogleBilling) at each request.
    explicit aplacesearchclient(agooglebillingobject* billing = nullptr);

    // Place autocomplete of text (prepared as above first). reference: the
    // reference point, if any; bias and radius (metres): where to look.
    // Sends nothing while the usage lock is set or for an empty text. A new
    // session token counts one autocomplete use.
    std::vector<amapserviceprediction> autocomplete(const QString& text, const std::optional<afloatpoint>& reference,
                                                    const afloatpoint& bias, double radius);

    // Place details of a result found with sessiontoken; the session ends.
    // A reply received counts one details use whatever its status. Nothing
    // while the usage lock is set; no reply: nullopt.
    // cancelled (may be empty): a cancel of the asker's own, polled as well.
    std::optional<adetailsreply> details(const QString& placeid, const QString& sessiontoken,
                                         const std::function<bool()>& cancelled = {});

    // Geocoding of a route point: counts one geocoding use a reply. Nothing
    // while the usage lock is set; no reply or not found: nullopt.
    std::optional<ageocodereply> geocode(const afloatpoint& point);

    // Directions for the points (origin first, destination last, the rest
    // passed through) on the caller's thread. Nothing is sent while the usage
    // lock is set; otherwise one directions use is counted whatever the
    // outcome. A failure is logged and leaves the reply empty.
    struct adirectionsreply
    {
        bool sent = false;
        QString status;
        QByteArray body;
    };
    adirectionsreply directions(const std::vector<afloatpoint>& points, bool alternatives);

    // The token of the running session (empty: none).
    QString searchtoken() const;
    void clearsearchtoken();

    // Aborts a running request and refuses new ones (the owner's teardown).
    void stop() { fstopping = true; }
    bool stopping() const { return fstopping.load(); }

    bool billinglocked() const;
    // The usage counter the client counts on (none before the program made one).
    agooglebillingobject* billingobject() const { return billing(); }

    // Tests: shorter limits and a token maker of their own.
    void setlimits(const amapservicelimits& limits) { flimits = limits; }
    void settokenmaker(std::function<QString()> maker) { ftokenmaker = std::move(maker); }

private:
    agooglebillingobject* billing() const;
    // The service's settings, or nullopt (logged once) when no host is set.
    std::optional<amapservicesettings> settings();
    QByteArray get(const amapserviceaddress& address, const amapservicesettings& settings,
                   const std::function<bool()>& cancelled = {});

    agooglebillingobject* fbilling = nullptr;
    const QString fgooglekey;
    amapservicelimits flimits;
    std::function<QString()> ftokenmaker;
    std::atomic<bool> fstopping{false};
    std::atomic<bool> fhostnotsetlogged{false};
    mutable std::mutex ftokenlock;
    QString fsearchtoken;
};

// A search text as the service gets it: trimmed, every run of spaces one space.
QString preparesearchtext(const QString& text);

// A new session token: a UUID without braces.
QString getnewsessiontoken();
