/*
 * Drives the map service client against a local fake HTTPS server and checks the request lines,
 * the usage counted, the log entries and the replies read. The fixture points the global settings
 * and key at the fake and gathers log entries through a sink; a test sets a reply, calls the
 * client and then looks at what the server, the counter and the log received. The remaining tests
 * need no server and call the address builders and reply readers directly. Options and service
 * settings are shared by the whole process, so a test that changes them has to put them back.
 */
#include "data/globals.h"
#include "data/options.h"
#include "platform/debuglog/debuglog.h"
#include "platform/paths/apppaths.h"
#include "support/fakehttp.h"
#include "support/qtwait.h"
#include "webservice/googlegeocode.h"
#include "webservice/mapwebservice.h"
#include "webservice/placesearchclient.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

namespace {

// These paths serve twice: as the key under which the fake holds a reply and as the text by which
// linesof() picks request lines. None is part of another, so the picks do not mix.
const char kAutocomplete[] = "/maps/api/place/autocomplete/json";
const char kDetails[] = "/maps/api/place/details/json";
const char kGeocode[] = "/maps/api/geocode/json";

// The second place lacks secondary_text and distance_meters on purpose; it shows that a missing
// field stays empty and a missing distance is marked as not active.
const QByteArray kTwoPlaces = R"({"status":"OK","predictions":[
  {"structured_formatting":{"main_text":"Main Street","secondary_text":"Demo Town"},"place_id":"P1","distance_meters":1200},
  {"structured_formatting":{"main_text":"Main Road"},"place_id":"P2"}]})";

// The service's fake, the settings pointing at it, the key and every debug
// log entry of the test (fault log lines arrive there too).
class WebServiceTest : public ::testing::Test
{
protected:
    // The options are saved before they are overwritten, since TearDown writes the saved values
    // back. The host carries the fake's own port, and its authority file lets the client accept
    // the fake's certificate.
    void SetUp() override
    {
        vo::paths::setRoot(froot.path());
        fsavedkey = options().VelmoraGoogleKey;
        fsavedvalid = options().ValidCustomerGoogleKey;
        options().VelmoraGoogleKey = QStringLiteral("SECRETKEY39");
        options().ValidCustomerGoogleKey = false;
        amapservicesettings s;
        s.host = QStringLiteral("127.0.0.1:%1").arg(fserver.port());
        s.authorityfile = fserver.authorityFile();
        setmapservicesettings(&s);
        vo::debuglog::setEnabled(true);
        // The sink takes the lock because a request can log from a worker thread while the test
        // reads the entries. It captures this, so it must be removed before the fixture goes.
        vo::debuglog::setExtraSink([this](const vo::debuglog::Entry& e) {
            std::lock_guard g(flock);
            fentries.push_back(e);
        });
    }
    void TearDown() override
    {
        // The sink goes first, so that nothing is added while the entries are checked. The key
        // must appear in no title and no details of the entries held at the end of the test.
        vo::debuglog::setExtraSink({});
        for (const auto& e : entries())
            EXPECT_FALSE((e.title + e.details).contains(QStringLiteral("SECRETKEY39"))) << e.title.toStdString();
        setmapservicesettings(nullptr);
        options().VelmoraGoogleKey = fsavedkey;
        options().ValidCustomerGoogleKey = fsavedvalid;
        vo::paths::setRoot({});
    }

    // Returns a copy, so that callers loop without holding flock, which the sink needs for each
    // new entry.
    std::vector<vo::debuglog::Entry> entries()
    {
        std::lock_guard g(flock);
        return fentries;
    }
    // Title and details are joined by one blank, so the text searched for may begin in the title
    // and run on into the details.
    bool logged(const QString& part)
    {
        for (const auto& e : entries())
            if ((e.title + QLatin1Char(' ') + e.details).contains(part))
                return true;
        return false;
    }
    // Request lines for one path in the order the server lists them; the tests use the position as
    // the number of the call.
    QStringList linesof(const char* path)
    {
        QStringList found;
        for (const QString& l : fserver.requestLines())
            if (l.contains(QLatin1String(path)))
                found.append(l);
        return found;
    }

    QTemporaryDir froot;
    FakeHttp fserver{true};
    agooglebillingobject fbilling{{}, 3600000};
    // Guards fentries alone; the other members are not covered by it.
    std::mutex flock;
    std::vector<vo::debuglog::Entry> fentries;
    QString fsavedkey;
    bool fsavedvalid = false;
};

// Replaces the client's token source with a countable one: TOKEN1, TOKEN2 and so on. The count
// lives inside the lambda, so each client starts at TOKEN1 again. It has to be set before the
// first search, which already asks for a token.
aplacesearchclient* tokened(aplacesearchclient& c)
{
    int n = 0;
    c.settokenmaker([n]() mutable { return QStringLiteral("TOKEN%1").arg(++n); });
    return &c;
}

} // namespace

TEST_F(WebServiceTest, AutocompleteRequestLines)
{
    fserver.setFile(QLatin1String(kAutocomplete), kTwoPlaces);
    aplacesearchclient client(&fbilling);
    tokened(client);
    const afloatpoint ref{18.549, -33.94};

    // The text has a double blank inside and one at the end; the request carries a single %20 and
    // none at the end. The radius 5000.9 is cut to 5000, not rounded to 5001.
    const auto found = client.autocomplete(QStringLiteral("Main  street "), ref, ref, 5000.9);
    // Without an origin the parameter is left out altogether. The token is still TOKEN1, since no
    // details request has ended the session.
    client.autocomplete(QStringLiteral("Main"), std::nullopt, afloatpoint{18.5, -33.9}, 100);
    client.autocomplete(QStringLiteral("a&b #1+2%"), std::nullopt, afloatpoint{18.5, -33.9}, 100);

    const QStringList lines = linesof(kAutocomplete);
    // An ASSERT, because the lines are indexed below and a missing one would read past the list.
    ASSERT_EQ(lines.size(), 3);
    // The service wants latitude first, so the point {18.549, -33.94} is written as
    // -33.940000,18.549000, with six decimals. The geocode and directions addresses use eight.
    EXPECT_EQ(lines[0], QStringLiteral("GET /maps/api/place/autocomplete/json?input=Main%20street&sessiontoken=TOKEN1"
                                       "&origin=-33.940000,18.549000&location=-33.940000,18.549000&radius=5000"
                                       "&components=country:ZA|country:LS|country:SZ|country:NA|country:BW"
                                       "&key=SECRETKEY39 HTTP/1.1"));
    EXPECT_EQ(lines[1], QStringLiteral("GET /maps/api/place/autocomplete/json?input=Main&sessiontoken=TOKEN1"
                                       "&location=-33.900000,18.500000&radius=100"
                                       "&components=country:ZA|country:LS|country:SZ|country:NA|country:BW"
                                       "&key=SECRETKEY39 HTTP/1.1"));
    // These characters have a meaning in an address: a bare & would end the input parameter and #
    // would cut off the rest. They go as %26, %23, %2B and %25.
    EXPECT_TRUE(lines[2].contains(QStringLiteral("?input=a%26b%20%231%2B2%25&"))) << lines[2].toStdString();

    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].maintext, QStringLiteral("Main Street"));
    EXPECT_EQ(found[0].secondarytext, QStringLiteral("Demo Town"));
    EXPECT_EQ(found[0].placeid, QStringLiteral("P1"));
    EXPECT_TRUE(found[0].distanceactive);
    EXPECT_EQ(found[0].distance, 1200.0);
    // The first place's distance_meters of 1200 is active above; the second has none, and the flag
    // is what tells that apart from a distance of 0.
    EXPECT_FALSE(found[1].distanceactive);
    EXPECT_TRUE(found[1].secondarytext.isEmpty());
    // Logged without the key, the reply as it came.
    EXPECT_TRUE(logged(QStringLiteral("getsearchresults URL https://127.0.0.1")));
    EXPECT_TRUE(logged(QStringLiteral("populateGoogleSearchList Result {\"status\":\"OK\"")));
}

TEST_F(WebServiceTest, OneSessionCountsOnceAndDetailsEndIt)
{
    fserver.setFile(QLatin1String(kAutocomplete), kTwoPlaces);
    // The details answer is a refusal by the service. It is still an answer, so the call returns a
    // value, is counted and ends the session.
    fserver.setFile(QLatin1String(kDetails), R"({"status":"REQUEST_DENIED"})");
    aplacesearchclient client(&fbilling);
    tokened(client);
    for (int i = 0; i < 10; ++i)
        client.autocomplete(QStringLiteral("Main"), std::nullopt, afloatpoint{18.5, -33.9}, 100);
    EXPECT_EQ(linesof(kAutocomplete).size(), 10);
    // The element name is the kind of request and its content the count. Ten searches under one
    // token count once as kind 2.
    EXPECT_EQ(fbilling.getcurrentbilling(), QStringLiteral("<2>1</2>"));
    EXPECT_EQ(client.searchtoken(), QStringLiteral("TOKEN1"));

    const auto d = client.details(QStringLiteral("P1"), client.searchtoken());
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->status, QStringLiteral("REQUEST_DENIED"));
    EXPECT_FALSE(d->located);
    EXPECT_EQ(fbilling.getcurrentbilling(), QStringLiteral("<2>1</2><3>1</3>"));
    // An empty token is the sign that no session is open; the next search then asks the maker for
    // a new one and counts again.
    EXPECT_TRUE(client.searchtoken().isEmpty());
    // value(0) gives an empty text when no line was received, so the comparison fails instead of
    // indexing an empty list.
    EXPECT_EQ(linesof(kDetails).value(0),
              QStringLiteral("GET /maps/api/place/details/json?place_id=P1&sessiontoken=TOKEN1"
                             "&fields=name,formatted_address,geometry,type,icon&key=SECRETKEY39 HTTP/1.1"));

    // The next search is a new session.
    client.autocomplete(QStringLiteral("Main"), std::nullopt, afloatpoint{18.5, -33.9}, 100);
    EXPECT_TRUE(linesof(kAutocomplete).last().contains(QStringLiteral("sessiontoken=TOKEN2&")));
    EXPECT_EQ(fbilling.getcurrentbilling(), QStringLiteral("<2>2</2><3>1</3>"));
}

TEST_F(WebServiceTest, UsageLockStopsCountedRequestsNotTheMapPointAddress)
{
    fserver.setFile(QLatin1String(kAutocomplete), kTwoPlaces);
    fserver.setFile(QLatin1String(kGeocode),
                    R"({"status":"OK","results":[{"formatted_address":"1 Main Street, Demo Town","place_id":"G1"},)"
                    R"({"formatted_address":"second"}]})");
    // With the counter locked, the three client calls return nothing, send nothing and count
    // nothing. The free function googlegeocode further down does not go through that check and
    // sends its request all the same.
    fbilling.fbillinglocked = true;
    aplacesearchclient client(&fbilling);
    EXPECT_TRUE(client.autocomplete(QStringLiteral("Main"), std::nullopt, {}, 100).empty());
    EXPECT_FALSE(client.details(QStringLiteral("P1"), QStringLiteral("T")).has_value());
    EXPECT_FALSE(client.geocode(afloatpoint{18.5, -33.9}).has_value());
    EXPECT_TRUE(fserver.requestLines().isEmpty());
    EXPECT_TRUE(fbilling.getcurrentbilling().isEmpty());

    // The program's counter holds the lock here as well.
    agooglebillingobject* saved = GoogleBilling;
    // The global pointer is put back right after the call, because fbilling is destroyed with the
    // fixture and the pointer would then dangle.
    GoogleBilling = &fbilling;
    agooglegeocoderesult r;
    googlegeocode(afloatpoint{18.549, -33.94}, r);
    GoogleBilling = saved;
    // The reply has two results; the first one gives both the address and the place id.
    EXPECT_EQ(r.textlocation, QStringLiteral("1 Main Street, Demo Town"));
    EXPECT_EQ(r.placeid, QStringLiteral("G1"));
    // The reply holds no geometry, so this position is the one asked for, passed on unchanged.
    EXPECT_EQ(r.location.x, 18.549);
    // Index 0 of all request lines, so it also shows that none of the three locked calls reached
    // the server before.
    EXPECT_EQ(fserver.requestLines().value(0),
              QStringLiteral("GET /maps/api/geocode/json?latlng=-33.94000000,18.54900000&key=SECRETKEY39 HTTP/1.1"));
    EXPECT_TRUE(fbilling.getcurrentbilling().isEmpty());
}

TEST_F(WebServiceTest, GeocodeWithoutResultsLeavesTheAddressEmpty)
{
    fserver.setFile(QLatin1String(kGeocode), R"({"status":"ZERO_RESULTS","results":[]})");
    agooglegeocoderesult r;
    // Filled beforehand, so that empty texts afterwards prove the call cleared them and did not
    // merely leave them alone.
    r.textlocation = QStringLiteral("old");
    r.placeid = QStringLiteral("old");
    googlegeocode(afloatpoint{18.0, -34.5}, r);
    EXPECT_TRUE(r.textlocation.isEmpty());
    EXPECT_TRUE(r.placeid.isEmpty());
    EXPECT_EQ(r.location.y, -34.5);
    EXPECT_TRUE(logged(QStringLiteral("geocodemapcordinates Result No Results")));

    // A route point's geocoding counts each reply.
    aplacesearchclient client(&fbilling);
    // No address comes back, yet the request counts as kind 4, because the service did reply. The
    // count of 1 also shows that the googlegeocode call above added nothing to this counter.
    EXPECT_FALSE(client.geocode(afloatpoint{18.0, -34.5}).has_value());
    EXPECT_EQ(fbilling.getcurrentbilling(), QStringLiteral("<4>1</4>"));
}

TEST_F(WebServiceTest, FailuresAreLoggedUnderTheOperation)
{
    // A second server with an authority of its own; its authority file does not vouch for the
    // certificate of fserver.
    FakeHttp foreign(true);
    amapservicelimits shortlimit;
    // Only the stalled case runs into this limit; without it the test would wait for the client's
    // ordinary timeout.
    shortlimit.timeoutms = 300;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool foreignauthority;
    } cases[] = {
        {"HTTP 500", [&] { fserver.queueReply(QLatin1String(kAutocomplete), 500, "{}"); }, false},
        {"not json", [&] { fserver.queueReply(QLatin1String(kAutocomplete), 200, "not json"); }, false},
        {"empty", [&] { fserver.queueReply(QLatin1String(kAutocomplete), 200, ""); }, false},
        {"array", [&] { fserver.queueReply(QLatin1String(kAutocomplete), 200, "[1]"); }, false},
        {"stall", [&] { fserver.setStall(QLatin1String(kAutocomplete), true); }, false},
        // A good answer waits: only the check of the certificate can refuse it.
        {"foreign authority", [&] { fserver.queueReply(QLatin1String(kAutocomplete), 200, kTwoPlaces); }, true},
    };
    // The order of the cases matters: the last one changes the authority file and leaves it
    // changed, which the geocode call after the loop relies on.
    for (const Case& c : cases) {
        c.arrange();
        if (c.foreignauthority) {
            // Ends the stall of the case before. Left on, the request could fail by timeout and
            // the certificate check would not be what is tested.
            fserver.setStall(QLatin1String(kAutocomplete), false);
            amapservicesettings s = mapservicesettings();
            s.authorityfile = foreign.authorityFile();
            setmapservicesettings(&s);
        }
        {
            // Emptied for each case, so that a log line of an earlier case cannot satisfy this
            // one.
            std::lock_guard g(flock);
            fentries.clear();
        }
        aplacesearchclient client(&fbilling);
        client.setlimits(shortlimit);
        EXPECT_TRUE(client.autocomplete(QStringLiteral("Main"), std::nullopt, {}, 100).empty()) << c.name;
        EXPECT_TRUE(logged(QStringLiteral("Tgooglemapfuncframe.populateGoogleSearchList : "))) << c.name;
    }

    agooglegeocoderesult r;
    // The settings still name the foreign authority, so this request fails too and must be logged
    // under its own operation name.
    googlegeocode(afloatpoint{18.0, -34.5}, r, shortlimit);
    EXPECT_TRUE(logged(QStringLiteral("Google Map Functions - googlegeocode : "))) << "foreign authority";
}

TEST_F(WebServiceTest, StopAbortsAStalledRequest)
{
    fserver.setStall(QLatin1String(kDetails), true);
    aplacesearchclient client(&fbilling);
    amapservicelimits longlimit;
    // Ten minutes, far longer than the test should run, so that only stop() can end the request.
    longlimit.timeoutms = 600000;
    client.setlimits(longlimit);
    // Starts out holding a value; finding it empty later proves that details() returned and gave
    // nothing.
    std::optional<adetailsreply> d{adetailsreply{}};
    std::thread worker([&] { d = client.details(QStringLiteral("P1"), QStringLiteral("T")); });
    // Waits until the server has the request. A stop() sent earlier might come before there is
    // anything to abort.
    VO_TRY_COMPARE(fserver.requestLines().size(), 1);
    client.stop();
    // The join comes before d is read, since the worker writes it; afterwards no lock is needed.
    worker.join();
    EXPECT_FALSE(d.has_value());
    VO_TRY_COMPARE(fserver.closedStalls(), 1);
    // No reply arrived, so nothing is counted, although the request had been sent.
    EXPECT_TRUE(fbilling.getcurrentbilling().isEmpty());
}

TEST_F(WebServiceTest, NoHostSendsNothingAndSaysSoOnce)
{
    // Settings as constructed, with no host filled in. Both calls return without sending, and the
    // log gets one line for the two of them.
    amapservicesettings none;
    setmapservicesettings(&none);
    aplacesearchclient client(&fbilling);
    client.autocomplete(QStringLiteral("Main"), std::nullopt, {}, 100);
    client.autocomplete(QStringLiteral("Main"), std::nullopt, {}, 100);
    int said = 0;
    for (const auto& e : entries())
        said += e.title.contains(QStringLiteral("Map service host not set")) ? 1 : 0;
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(fserver.requestLines().isEmpty());
}

// Runs outside the fixture, so it saves and restores the options by itself.
TEST(webservice_key, OrganisationKeyStoredWithItsNameIsUsedAsStored)
{
    aoptionsobj& o = options();
    const QString savedkey = o.VelmoraGoogleKey, savedcustomer = o.CustomerGoogleKey;
    const bool savedvalid = o.ValidCustomerGoogleKey;
    o.VelmoraGoogleKey = QStringLiteral("DEFAULT");
    o.ValidCustomerGoogleKey = false;
    EXPECT_EQ(mapservicekeyparam(), QStringLiteral("key=DEFAULT"));
    o.ValidCustomerGoogleKey = true;
    o.CustomerGoogleKey = QStringLiteral("key=ORG");
    // A stored value that already begins with key= is used as it is; a bare ORG gets the prefix.
    // Both give key=ORG, never key=key=ORG.
    EXPECT_EQ(mapservicekeyparam(), QStringLiteral("key=ORG"));
    o.CustomerGoogleKey = QStringLiteral("ORG");
    EXPECT_EQ(mapservicekeyparam(), QStringLiteral("key=ORG"));
    o.VelmoraGoogleKey = savedkey;
    o.CustomerGoogleKey = savedcustomer;
    o.ValidCustomerGoogleKey = savedvalid;
}

TEST(webservice_address, DirectionsAndTheLoggedForm)
{
    // The first point becomes the origin, the last the destination and those between go as via:
    // way points, here only 18.2, -33.2.
    const auto a = directionsaddress(QStringLiteral("h:1"), {{18.1, -33.1}, {18.2, -33.2}, {18.3, -33.3}}, true,
                                     QStringLiteral("key=K"));
    EXPECT_EQ(a.url, QStringLiteral("https://h:1/maps/api/directions/json?origin=-33.10000000,18.10000000"
                                    "&destination=-33.30000000,18.30000000&waypoints=via:-33.20000000,18.20000000"
                                    "&alternatives=true&units=metric&key=K"));
    // The logged form is the address without its key parameter; adding the key back must give the
    // address that is sent.
    EXPECT_EQ(a.logged + QStringLiteral("&key=K"), a.url);
    // With two points there is nothing between the ends, so the waypoints parameter is left out
    // rather than sent empty.
    const auto b = directionsaddress(QStringLiteral("h"), {{18.1, -33.1}, {18.3, -33.3}}, false, QStringLiteral("key=K"));
    EXPECT_FALSE(b.url.contains(QStringLiteral("waypoints")));
    EXPECT_FALSE(b.url.contains(QStringLiteral("alternatives")));
}

TEST(webservice_readers, BadRepliesFailAndMissingFieldsStayEmpty)
{
    // Replies that are no JSON, have no object at the top, or carry a wrong type at some depth.
    // Each has to throw, so that a half-read list is not taken for a result.
    const char* bad[] = {
        "", "not json", "[]", "\"OK\"", R"({"status":1})",
        R"({"status":"OK","predictions":{}})",
        R"({"status":"OK","predictions":[1]})",
        R"({"status":"OK","predictions":[{"structured_formatting":"x"}]})",
        R"({"status":"OK","predictions":[{"structured_formatting":{"main_text":5}}]})",
        R"({"status":"OK","predictions":[{"place_id":[]}]})",
    };
    for (const char* reply : bad)
        EXPECT_THROW(readautocompletereply(QByteArray(reply)), std::runtime_error) << reply;
    // A text is accepted as a coordinate only when it reads as a number; "east" fails the whole
    // reply.
    EXPECT_THROW(readdetailsreply(R"({"status":"OK","result":{"geometry":{"location":{"lng":"east","lat":1}}}})"),
                 std::runtime_error);
    EXPECT_THROW(readdetailsreply(R"({"status":"OK","result":[]})"), std::runtime_error);
    EXPECT_THROW(readgeocodereply(R"({"status":"OK","results":[7]})"), std::runtime_error);
    EXPECT_THROW(readgeocodereply("{"), std::runtime_error);

    // Numbers may come as texts; a distance that is no number gives no distance.
    const auto a = readautocompletereply(
        R"({"status":"OK","predictions":[{"distance_meters":"2500.5"},{"distance_meters":"far"},{}]})");
    ASSERT_EQ(a.predictions.size(), 3u);
    // The text "2500.5" reads as 2500.5. "far" costs only the distance, not the place, and the
    // empty object still counts as a prediction, so there are three.
    EXPECT_TRUE(a.predictions[0].distanceactive);
    EXPECT_EQ(a.predictions[0].distance, 2500.5);
    EXPECT_FALSE(a.predictions[1].distanceactive);
    EXPECT_TRUE(a.predictions[2].maintext.isEmpty());

    const auto d = readdetailsreply(
        R"({"status":"OK","result":{"formatted_address":"Main Street","geometry":{"location":{"lng":"18.55","lat":-33.94}}}})");
    EXPECT_TRUE(d.located);
    EXPECT_EQ(d.location.x, 18.55);
    EXPECT_EQ(d.location.y, -33.94);
    EXPECT_EQ(d.address, QStringLiteral("Main Street"));
    // Without a geometry the details are still valid; located is what a caller has to ask before
    // using the position.
    EXPECT_FALSE(readdetailsreply(R"({"status":"OK","result":{}})").located);

    // Only "OK" reads the fields.
    EXPECT_TRUE(readgeocodereply(R"({"status":"ZERO_RESULTS","results":[7]})").address.isEmpty());
    EXPECT_EQ(replystatustext(QStringLiteral("ZERO_RESULTS")), QStringLiteral("No Results"));
    EXPECT_EQ(replystatustext(QStringLiteral("OVER_QUERY_LIMIT")), QStringLiteral("Error Result [OVER_QUERY_LIMIT]"));
}

TEST(webservice_readers, ImpossiblePositionsAndDistancesAreNone)
{
    // The arguments are pasted in as raw JSON, so one with quotes of its own arrives as a text and
    // one without as a number.
    const auto details = [](const char* lng, const char* lat) {
        return readdetailsreply(QStringLiteral(R"({"status":"OK","result":{"geometry":{"location":{"lng":%1,"lat":%2}}}})")
                                    .arg(QLatin1String(lng), QLatin1String(lat))
                                    .toUtf8());
    };
    const struct {
        const char* lng;
        const char* lat;
        bool located;
    } positions[] = {
        {"\"nan\"", "-33.9", false}, {"18.5", "\"NaN\"", false},  {"\"inf\"", "-33.9", false},
        {"\"-inf\"", "-33.9", false}, {"\"1e999\"", "-33.9", false},  {"180.0001", "0", false},
        {"0", "-90.5", false},         {"\"181\"", "0", false},       {"180", "-90", true},
        {"-180", "90", true},          {"\"18.55\"", "-33.94", true},
    };
    for (const auto& c : positions) {
        // A text that is no number at all (one beyond every double) fails the reply.
        adetailsreply d;
        try {
            d = details(c.lng, c.lat);
        } catch (const std::runtime_error&) {
            EXPECT_FALSE(c.located) << c.lng << "," << c.lat;
        }
        EXPECT_EQ(d.located, c.located) << c.lng << "," << c.lat;
        if (!c.located) {
            // The position of a reply without one is 200, 200, which lies outside both ranges and
            // cannot be mistaken for a real place.
            EXPECT_EQ(d.location.x, 200) << c.lng << "," << c.lat;
            EXPECT_EQ(d.location.y, 200) << c.lng << "," << c.lat;
        }
    }

    const struct {
        const char* metres;
        bool shown;
    } distances[] = {{"\"nan\"", false}, {"\"inf\"", false}, {"\"1e999\"", false}, {"-5", false},
                     {"40075018", false}, {"1e300", false},     {"40075017", true}, {"0", true}, {"\"2500\"", true}};
    for (const auto& c : distances) {
        const auto a = readautocompletereply(
            QStringLiteral(R"({"status":"OK","predictions":[{"distance_meters":%1}]})").arg(QLatin1String(c.metres)).toUtf8());
        ASSERT_EQ(a.predictions.size(), 1u) << c.metres;
        EXPECT_EQ(a.predictions[0].distanceactive, c.shown) << c.metres;
        if (!c.shown)
            EXPECT_EQ(a.predictions[0].distance, 0) << c.metres;
    }
}

TEST(webservice_readers, AutocompleteKeepsTheFirstTwentyPlaces)
{
    QByteArray reply = R"({"status":"OK","predictions":[)";
    // The commas go before every entry but the first, which keeps this large list valid JSON; a
    // malformed one would throw instead of testing the cap.
    for (int i = 0; i < 100000; ++i)
        reply += (i ? "," : "") + QStringLiteral(R"({"structured_formatting":{"main_text":"Place %1"},"place_id":"P%1"})")
                                      .arg(i)
                                      .toUtf8();
    reply += "]}";
    const aautocompletereply a = readautocompletereply(reply);
    ASSERT_EQ(a.predictions.size(), kmapservicemaxpredictions);
    EXPECT_EQ(kmapservicemaxpredictions, 20u);
    // P0 and P19 at the ends show that the first twenty are kept in the order of the reply.
    EXPECT_EQ(a.predictions.front().placeid, QStringLiteral("P0"));
    EXPECT_EQ(a.predictions.back().placeid, QStringLiteral("P19"));
}

TEST(webservice_address, AutocompleteSendsNoImpossibleBias)
{
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    const afloatpoint nowhere{nan, nan}, beyond{18.5, 95};
    // The same point is passed as origin and as bias. Neither NaN nor a latitude of 95 may reach
    // the address, so both parameters are left out.
    for (const afloatpoint& bias : {nowhere, beyond}) {
        const auto a = autocompleteaddress(QStringLiteral("h"), QStringLiteral("Main"), QStringLiteral("T"), &bias, bias,
                                           1000, QStringLiteral("key=K"));
        EXPECT_FALSE(a.url.contains(QStringLiteral("origin="))) << a.logged.toStdString();
        EXPECT_FALSE(a.url.contains(QStringLiteral("location="))) << a.logged.toStdString();
        EXPECT_FALSE(a.url.contains(QStringLiteral("nan"), Qt::CaseInsensitive)) << a.logged.toStdString();
    }
    // The radius is held between 0 and 40075017, NaN counting as 0, and then cut to whole metres.
    // The & in each expected text marks the end of the number, so 5000.9 sent as 5000.9 would not
    // match.
    const struct {
        double radius;
        const char* sent;
    } radii[] = {{nan, "radius=0&"}, {-inf, "radius=0&"}, {inf, "radius=40075017&"}, {1e300, "radius=40075017&"},
                 {-12, "radius=0&"}, {5000.9, "radius=5000&"}};
    const afloatpoint here{18.5, -33.9};
    for (const auto& c : radii) {
        const auto a = autocompleteaddress(QStringLiteral("h"), QStringLiteral("Main"), QStringLiteral("T"), nullptr, here,
                                           c.radius, QStringLiteral("key=K"));
        EXPECT_TRUE(a.url.contains(QLatin1String(c.sent))) << c.radius << " " << a.logged.toStdString();
    }
}
