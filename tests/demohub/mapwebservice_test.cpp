/*
 * Queries the demo map service over HTTPS on the loopback address and checks the JSON it returns
 * for place search, place details, reverse geocoding and directions. The fixture starts the
 * service, has it write its authority file and trusts that file in each request made through
 * get(). The expected names and distances rest on the service's own small road network. One test
 * needs no running service and checks only that the map settings reach the client's ini file.
 */
#include "demohub/demohub.h"
#include "demohub/mapwebservice.h"
#include "platform/http/httpclient.h"
#include "platform/ini/inifile.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

class DemoMapServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fservice.start(QStringLiteral("127.0.0.1"), nullptr));
        fauthority = fdir.filePath(QStringLiteral("authority.pem"));
        ASSERT_TRUE(fservice.writeauthority(fauthority));
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The last
    // argument of parse turns exceptions off, so a malformed body gives a discarded value instead
    // of a throw.
    nlohmann::json get(const QString& pathandquery)
    {
        vo::http::GetOptions o;
        o.authorityFile = fauthority;
        const auto r = vo::http::getToMemory(QStringLiteral("https://") + fservice.host() + pathandquery, o);
        EXPECT_TRUE(r.ok()) << r.error.toStdString();
        return nlohmann::json::parse(r.body.toStdString(), nullptr, false);
    }

    // Declared first and so destroyed last: the folder with the authority file is deleted after
    // the service has gone.
    QTemporaryDir fdir;
    QString fauthority;
    tmapwebservice fservice;
};

} // namespace

TEST_F(DemoMapServiceTest, FindsRoadsAndJunctionsThenTheirPlaces)
{
    auto j = get(QStringLiteral("/maps/api/place/autocomplete/json?input=main&sessiontoken=T"
                                "&origin=-33.940000,18.549000&location=-33.940000,18.549000&radius=5000&key=K"));
    ASSERT_EQ(j.value("status", ""), "OK");
    const auto& first = j["predictions"][0];
    EXPECT_EQ(first["structured_formatting"]["main_text"], "Main Street");
    EXPECT_EQ(first["structured_formatting"]["secondary_text"], "Demo Town");
    EXPECT_TRUE(first["distance_meters"].is_number());
    // Scans every prediction, as the test does not fix where a junction such as "A and B" appears
    // in the list.
    bool junction = false;
    for (const auto& p : j["predictions"])
        junction = junction || p["structured_formatting"]["main_text"].get<std::string>().find(" and ") != std::string::npos;
    EXPECT_TRUE(junction);

    // Copied out, because first refers into j and the next assignment to j would leave it
    // dangling.
    const std::string id = first["place_id"];
    j = get(QStringLiteral("/maps/api/place/details/json?place_id=%1&sessiontoken=T&fields=x&key=K")
                .arg(QString::fromStdString(id)));
    EXPECT_EQ(j["status"], "OK");
    EXPECT_EQ(j["result"]["formatted_address"], "Main Street, Demo Town");
    EXPECT_TRUE(j["result"]["geometry"]["location"]["lat"].is_number());

    j = get(QStringLiteral("/maps/api/place/autocomplete/json?input=nowhere&sessiontoken=T&location=0,0&radius=1&key=K"));
    EXPECT_EQ(j["status"], "ZERO_RESULTS");
    // Without an origin, no distances.
    j = get(QStringLiteral("/maps/api/place/autocomplete/json?input=Ring%20road&sessiontoken=T&location=0,0&radius=1&key=K"));
    EXPECT_FALSE(j["predictions"][0].contains("distance_meters"));
}

// The first point is 0.0015 degrees of latitude, about 167 m, north of the latitude the directions
// test uses for Main Street, so that road is found. The second is some 60 km further south, out of
// reach.
TEST_F(DemoMapServiceTest, GeocodesTheNearestRoadWithinReach)
{
    auto j = get(QStringLiteral("/maps/api/geocode/json?latlng=-33.93850000,18.58000000&key=K"));
    ASSERT_EQ(j["status"], "OK");
    EXPECT_EQ(j["results"][0]["formatted_address"], "Main Street, Demo Town");
    j = get(QStringLiteral("/maps/api/geocode/json?latlng=-34.50000000,18.00000000&key=K"));
    EXPECT_EQ(j["status"], "ZERO_RESULTS");
}

// The host and authority path are plain strings here. They are read back with an empty default, so
// a key that was not written fails the comparison.
TEST(demohub_clientsettings, MapServiceSettingsAreWritten)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("client.ini"));
    tdemosettings settings;
    ASSERT_TRUE(writeclientsettings(ini, settings, 4000, nullptr, QStringLiteral("127.0.0.1:4001"),
                                    QStringLiteral("/demo/mapservice-authority.pem")));
    vo::ini::IniFile f(ini);
    EXPECT_EQ(f.ReadString(QStringLiteral("Installation"), QStringLiteral("MapServiceHost"), {}),
              QStringLiteral("127.0.0.1:4001"));
    EXPECT_EQ(f.ReadString(QStringLiteral("Installation"), QStringLiteral("MapServiceAuthorityFile"), {}),
              QStringLiteral("/demo/mapservice-authority.pem"));
}

TEST_F(DemoMapServiceTest, DirectionsRouteOverTheRoads)
{
    // From the west end of Main Street to the middle of Harbour Road, with alternatives.
    auto j = get(QStringLiteral("/maps/api/directions/json?origin=-33.94000000,18.54900000"
                                "&destination=-33.95000000,18.59000000&alternatives=true&units=metric&key=K"));
    ASSERT_EQ(j.value("status", ""), "OK");
    // At least one alternative must come with the best route, and no more than three routes in
    // total.
    ASSERT_GE(j["routes"].size(), 2u);
    ASSERT_LE(j["routes"].size(), 3u);
    // best, leg and steps are references into j, so everything read through them must come before
    // j is assigned again.
    const auto& best = j["routes"][0];
    const auto& leg = best["legs"][0];
    EXPECT_EQ(leg["end_address"], "Harbour Road, Demo Town");
    const auto& steps = leg["steps"];
    ASSERT_GE(steps.size(), 2u);
    // rfind with position 0 matches only at the start, so this is a "starts with" test.
    EXPECT_EQ(steps[0]["html_instructions"].get<std::string>().rfind("Head <b>", 0), 0u);
    const std::string last = steps.back()["html_instructions"];
    EXPECT_NE(last.find("onto <b>Harbour Road</b>"), std::string::npos);
    EXPECT_NE(last.find("<div style=\"font-size:0.9em\">Destination will be on the right</div>"), std::string::npos);
    EXPECT_TRUE(steps.back().contains("maneuver"));
    // Metres and seconds at 40 km/h; the alternatives are longer.
    const double metres = leg["distance"]["value"], seconds = leg["duration"]["value"];
    // 40 km/h is 40 / 3.6 = 11.11 m/s, so 5000 m should take 450 s. The tolerance of 1 leaves room
    // for rounding to whole seconds.
    EXPECT_NEAR(seconds, metres / (40 / 3.6), 1);
    // Routes come shortest first; an alternative of equal length is accepted.
    EXPECT_GE(double(j["routes"][1]["legs"][0]["distance"]["value"]), metres);
    EXPECT_FALSE(best["overview_polyline"]["points"].get<std::string>().empty());

    // A via point is passed; no alternatives unless asked.
    j = get(QStringLiteral("/maps/api/directions/json?origin=-33.94000000,18.54900000"
                           "&destination=-33.95000000,18.59000000&waypoints=via:-33.96000000,18.60200000&units=metric&key=K"));
    ASSERT_EQ(j.value("status", ""), "OK");
    EXPECT_EQ(j["routes"].size(), 1u);
    // The via point does not split the route: it is listed inside the first leg.
    EXPECT_EQ(j["routes"][0]["legs"][0]["via_waypoint"].size(), 1u);

    // More than 2 km from every road: no route.
    j = get(QStringLiteral("/maps/api/directions/json?origin=-33.50000000,18.00000000"
                           "&destination=-33.95000000,18.59000000&units=metric&key=K"));
    // The destination is the one that worked above, so the origin alone, roughly 49 km north of
    // Main Street, rules out a route.
    EXPECT_EQ(j.value("status", ""), "ZERO_RESULTS");
}
