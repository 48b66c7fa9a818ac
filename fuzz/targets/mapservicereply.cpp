// Replies of the map web service: autocomplete, details and geocoding. The
// first byte picks the reader (its value modulo 3), the rest is the reply.
// Checks:
// - reading any bytes is without fault other than std::runtime_error (not a
//   JSON object, a member of the wrong type);
// - a reply read has fields only on status "OK", and an item without a
//   distance keeps none;
// - at most kmapservicemaxpredictions places, each distance kept finite and
//   within the Earth's circumference;
// - a details reply that reads as located has a position on the Earth.
#include "fuzzcheck.h"

#include "webservice/mapwebservice.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray reply = fuzz::bytes(data + 1, size - 1);
    const QLatin1String ok("OK");
    try {
        switch (data[0] % 3) {
        case 0: {
            const aautocompletereply r = readautocompletereply(reply);
            FUZZ_CHECK(r.status == ok || r.predictions.empty(), "predictions only on OK");
            FUZZ_CHECK(r.predictions.size() <= kmapservicemaxpredictions, "a bounded number of places");
            for (const auto& p : r.predictions) {
                FUZZ_CHECK(p.distanceactive || p.distance == 0, "no distance: none kept");
                FUZZ_CHECK(!p.distanceactive || mapservicedistancevalid(p.distance), "a distance kept is one");
            }
            break;
        }
        case 1: {
            const adetailsreply r = readdetailsreply(reply);
            FUZZ_CHECK(r.status == ok || (!r.located && r.address.isEmpty()), "details only on OK");
            FUZZ_CHECK(r.located || (r.location.x == 200 && r.location.y == 200), "no position: 200");
            FUZZ_CHECK(!r.located || mapservicepointvalid(r.location), "a position on the Earth");
            break;
        }
        default: {
            const ageocodereply r = readgeocodereply(reply);
            FUZZ_CHECK(r.status == ok || (r.address.isEmpty() && r.placeid.isEmpty()), "results only on OK");
            break;
        }
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
