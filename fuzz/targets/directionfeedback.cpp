// The map page's route feedback (code 101): the reader, then its actions on
// a route record made from a fixed answer of two routes, three request points
// and one via point. The input is the feedback text as UTF-8.
// Checks:
// - reading and applying any text is without fault escaping;
// - the request keeps its start and its end, and holds at most 8 via points;
// - the record is active exactly when it holds routes, and a route selected
//   by a click is one the record holds.
#include "fuzzcheck.h"

#include "webservice/directionfeedback.h"
#include "webservice/gen3func_routes.h"

namespace {

// Steps east along -33.9 from 18.5 to 18.52, with a via point at 18.51.
const char kFeedbackSeedAnswer[] = R"({"status":"OK","routes":[)"
    R"({"summary":"M5","bounds":{"northeast":{"lat":-33.89,"lng":18.52},"southwest":{"lat":-33.91,"lng":18.5}},)"
    R"("overview_polyline":{"points":"~a|mE_h|oB?_|B"},"legs":[{"distance":{"text":"2 km","value":2000},)"
    R"("duration":{"text":"2 mins","value":120},"start_address":"Main Road","start_location":{"lat":-33.9,"lng":18.5},)"
    R"("end_address":"Harbour Road","end_location":{"lat":-33.9,"lng":18.52},)"
    R"("via_waypoint":[{"step_index":1,"location":{"lat":-33.9,"lng":18.51}}],"steps":[)"
    R"({"distance":{"text":"1 km","value":1000},"duration":{"text":"1 min","value":60},)"
    R"("start_location":{"lat":-33.9,"lng":18.5},"end_location":{"lat":-33.9,"lng":18.51},)"
    R"("html_instructions":"Head <b>east</b>","polyline":{"points":"~a|mE_h|oB?o}@"}},)"
    R"({"distance":{"text":"1 km","value":1000},"duration":{"text":"1 min","value":60},)"
    R"("start_location":{"lat":-33.9,"lng":18.51},"end_location":{"lat":-33.9,"lng":18.52},)"
    R"("html_instructions":"Continue","maneuver":"straight","polyline":{"points":"~a|mEof~oB?o}@"}}]}]},)"
    R"({"summary":"R1","bounds":{"northeast":{"lat":-33.89,"lng":18.52},"southwest":{"lat":-33.91,"lng":18.5}},)"
    R"("overview_polyline":{"points":"~a|mE_h|oB?_|B"},"legs":[{"distance":{"text":"2 km","value":2100},)"
    R"("duration":{"text":"3 mins","value":150},"start_address":"Main Road","start_location":{"lat":-33.9,"lng":18.5},)"
    R"("end_address":"Harbour Road","end_location":{"lat":-33.9,"lng":18.52},"steps":[]}]}]})";

aroutewaypointrecord feedbackpoint(double lng, const char* name)
{
    aroutewaypointrecord p;
    p.locationname = QLatin1String(name);
    p.location.location = setfloatpoint(lng, -33.9);
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    arouterecordobject record;
    record.addrequestpoint(feedbackpoint(18.5, "Start"));
    record.addrequestpoint(feedbackpoint(18.51, "Via"));
    record.addrequestpoint(feedbackpoint(18.52, "End"));
    record.setroutejson(QString::fromLatin1(kFeedbackSeedAnswer));
    FUZZ_CHECK(record.Active(), "the seed answer is read");
    for (const adirectionfeedback& a : readdirectionfeedback(text)) {
        const adirectionfeedbackresult r = applydirectionfeedback(record, a);
        if (r.outcome == dfoselect) {
            FUZZ_CHECK(r.index >= 0 && r.index < std::int32_t(record.Routes().size()), "a click selects a held route");
            record.setActiveRoute(r.index);
        }
        const awaypointrecordlist& request = record.Request();
        FUZZ_CHECK(request.size() >= 2 && request.size() <= 10, "start, end and at most 8 via points");
        FUZZ_CHECK(request.front().locationname == QLatin1String("Start") && request.back().locationname == QLatin1String("End"),
                   "the start and the end stay");
        FUZZ_CHECK(record.Active() == !record.Routes().empty(), "active exactly when routes are held");
    }
    return 0;
}
