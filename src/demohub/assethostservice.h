#pragma once
// The asset commands' side of the service as the hub speaks it: the preferred
// hosts of an asset ("GETASSETHOSTDATA" answered with populate data, kind 31;
// "SETASSETHOSTDATA" stores them and answers OK), the last position correction
// ("REMOVEFUTUREPOSITIONS", OK) and the unit calls (poll, outputs: message 30,
// OK). Every call is kept for whoever asks what was sent.

#include "demohub/hubserver.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class tassethostservice {
public:
    struct hosts {
        QString gsmhost = QStringLiteral("gprs.velmora.example");
        QString gsmport = QStringLiteral("29999");
        QString wifihost = QStringLiteral("wifi.velmora.example");
        QString wifiport = QStringLiteral("29410");
    };
    struct call {
        QString command; // two hexadecimal digits
        QString dataid;  // empty for unit calls
        QString body;    // the payload, unpacked
    };

    std::vector<call> calls() const;
    hosts hostsof(std::uint32_t assetid) const;

    // The answer to one of these requests; nullopt for any other request.
    std::optional<QStringList> answer(const thubserver::Received& r);

private:
    mutable std::mutex flock;
    QHash<std::uint32_t, hosts> fhosts;
    std::vector<call> fcalls;
};
