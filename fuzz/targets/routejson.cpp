// Directions answers read by the route record: the service's reply and the
// map page's feedback 100. The first byte picks how the rest arrives (bit 0:
// 0 the service's UTF-8 bytes, 1 the page's UTF-16 text), whether the record
// shows steps (bit 1) and whether the requested ends lie off the legs' ends
// (bit 2, which makes the walking steps).
// Checks:
// - reading any answer is without fault escaping the record;
// - the record is active exactly when it holds a route, the active route 0
//   then and -1 otherwise;
// - the display and export JSON of an active record parse back with one route
//   each per route held; an inactive record writes neither;
// - every position a route holds lies on the Earth (finite, |lng| <= 180,
//   |lat| <= 90), and every via point's step index is not negative.
#include "fuzzcheck.h"

#include "webservice/gen3func_routes.h"

#include <nlohmann/json.hpp>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    QString text;
    if (mode & 1)
        text = QString(reinterpret_cast<const QChar*>(data + 1), static_cast<qsizetype>((size - 1) / 2));
    else
        text = QString::fromUtf8(fuzz::bytes(data + 1, size - 1));

    arouterecordobject record;
    const double off = (mode & 4) ? 0.01 : 0;
    aroutewaypointrecord start, end;
    start.location.location = setfloatpoint(18.5 + off, -33.9);
    end.location.location = setfloatpoint(18.52, -33.91 - off);
    record.addrequestpoint(start);
    record.addrequestpoint(end);
    record.setDirectionEngine(mode & 2);
    record.setroutejson(text);

    const bool routes = !record.Routes().empty();
    FUZZ_CHECK(record.Active() == routes, "active exactly when routes are held");
    FUZZ_CHECK(record.ActiveRoute() == (routes ? 0 : -1), "active route 0 with routes, else -1");
    const QString display = record.MapDisplayJSON();
    const QString exported = record.ExportJSON();
    if (!routes) {
        FUZZ_CHECK(display.isEmpty() && exported.isEmpty(), "nothing written without routes");
        return 0;
    }
    const auto onearth = [](const afloatpoint& p) {
        return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= 180 && std::fabs(p.y) <= 90;
    };
    for (const arouterouteRecord& r : record.Routes()) {
        FUZZ_CHECK(onearth(r.startlocation.location) && onearth(r.endlocation.location), "route ends on the Earth");
        for (const afloatpoint& p : r.path)
            FUZZ_CHECK(onearth(p), "route path on the Earth");
        for (const arouteviawaypointrecord& v : r.viapoints)
            FUZZ_CHECK(onearth(v.location) && v.stepindex >= 0, "via points on the Earth, indexes not negative");
        for (const arouteStepRecord& st : r.steps) {
            FUZZ_CHECK(onearth(st.startlocation) && onearth(st.endlocation), "step ends on the Earth");
            for (const afloatpoint& p : st.path)
                FUZZ_CHECK(onearth(p), "step path on the Earth");
        }
    }
    for (const QString& json : {display, exported}) {
        const auto parsed = nlohmann::json::parse(json.toStdString(), nullptr, false);
        FUZZ_CHECK(!parsed.is_discarded(), "the written JSON parses");
        FUZZ_CHECK(parsed.at("routes").size() == record.Routes().size(), "one route written per route");
    }
    awaypointrecordlist list;
    record.insertwaypoint(setfloatpoint(18.51, -33.9), setfloatpoint(18.51, -33.9), list);
    FUZZ_CHECK(list.empty() || list.size() >= 3, "an insert gives start, new point and end");
    arouterecordobject directions;
    directions.setasdirectionrecord(record.Routes().front());
    FUZZ_CHECK(directions.Routes().front().steps.size() ==
                   (record.Routes().front().steps.empty() ? 0 : record.Routes().front().steps.size() + 1),
               "a directions record has one step more");
    return 0;
}
