/*
 * Checks the search rules apart from the panel, with no widget and no network. Typed text is
 * parsed into a query that says which sources to ask and for which words; findlocalitems runs the
 * local ones, and mergesearchitems joins their items with the web's by name. The result set keeps
 * the last text, the filter and the selection between these steps, and its own tests show what
 * resets them. Sources and clock are passed in as functions, so a test decides what is found and
 * what time it is.
 */
#include "webpanel/googlemapfuncfrme_search.h"

#include <gtest/gtest.h>

namespace {

zqtextsearchrecord item(const char* title, double longitude = 18.5, double latitude = -33.9, std::uint32_t id = 1)
{
    zqtextsearchrecord r;
    r.title = QString::fromUtf8(title);
    r.secondtext = QStringLiteral("second");
    r.longitude = longitude;
    r.latitude = latitude;
    r.id = id;
    return r;
}

QStringList names(const std::vector<zqplacerecord>& list)
{
    QStringList n;
    for (const auto& p : list)
        n.append(p.maintext);
    return n;
}

} // namespace

TEST(webpanel_search, PrefixesPickTheSources)
{
    // A bare #p or #A asks for everything through kallitems, while a bare #g asks nothing at all.
    // The web flag alone decides on a web search: "#V truck" fills webtext too but leaves the flag
    // off. Blanks around the text go, and runs of them inside shrink to one.
    const struct {
        const char* text;
        bool assets, poi, aoi, web;
        QStringList words;
        const char* webtext;
    } cases[] = {
        {"#p", false, true, false, false, {kallitems}, ""},
        {"#A   ", false, false, true, false, {kallitems}, ""},
        {"#V truck", true, false, false, false, {"truck"}, "truck"},
        {"#g", false, false, false, false, {}, ""},
        {"#G main", false, false, false, true, {"main"}, "main"},
        {"  Main  street ", true, true, true, true, {"Main", "street"}, "Main street"},
        {"   ", false, false, false, false, {}, ""},
    };
    for (const auto& c : cases) {
        const asearchquery q = parsesearchtext(QString::fromUtf8(c.text));
        EXPECT_EQ(q.assets, c.assets) << c.text;
        EXPECT_EQ(q.poi, c.poi) << c.text;
        EXPECT_EQ(q.aoi, c.aoi) << c.text;
        EXPECT_EQ(q.web, c.web) << c.text;
        EXPECT_EQ(q.words, c.words) << c.text;
        EXPECT_EQ(q.webtext, QString::fromUtf8(c.webtext)) << c.text;
    }
}

TEST(webpanel_search, SourcesInOrderMergedByNameWithDistances)
{
    QStringList asked;
    asearchsources sources;
    sources.poi = [&](std::vector<zqtextsearchrecord>& l, const QStringList& w) {
        // Joining the words with a plus shows how the text was split: "main  st", with two blanks,
        // must arrive as main+st.
        asked.append(QStringLiteral("poi:") + w.join(QLatin1Char('+')));
        l.push_back(item("beta", 18.5, -33.9, 7));
    };
    sources.aoi = [&](std::vector<zqtextsearchrecord>& l, const QStringList&) {
        asked.append(QStringLiteral("aoi"));
        l.push_back(item("Alpha"));
    };
    sources.assets = [&](QList<zqtextsearchrecord>& l, const QStringList&) {
        asked.append(QStringLiteral("assets"));
        l.append(item("[truck]"));
    };
    const asearchquery q = parsesearchtext(QStringLiteral("main  st"));
    const auto local = findlocalitems(q, sources, afloatpoint{18.5, -33.8});
    EXPECT_EQ(asked, QStringList({"poi:main+st", "aoi", "assets"}));
    ASSERT_EQ(local.size(), 3u);
    // The local list keeps the order in which the sources were asked, so beta still stands before
    // Alpha; sorting happens in the merge.
    EXPECT_EQ(local[0].placetype, gmstpoi);
    EXPECT_EQ(local[0].itemid, 7u);
    EXPECT_TRUE(local[0].locationlocked);
    EXPECT_TRUE(local[0].distanceactive);
    EXPECT_NEAR(local[0].distance, 11120, 15); // 0.1 degree of latitude
    EXPECT_EQ(local[2].placetype, gmstasset);

    amapserviceprediction w;
    w.maintext = QStringLiteral("alpha2");
    w.placeid = QStringLiteral("P");
    const auto web = webitems({w}, QStringLiteral("T1"));
    EXPECT_EQ(web[0].searchtoken, QStringLiteral("T1"));
    // A web prediction carries a place id but no position, so its location stays unlocked.
    EXPECT_FALSE(web[0].locationlocked);
    // Letters compare as capitals, so "[" sorts after them; case plays no part.
    EXPECT_EQ(names(mergesearchitems(local, web)), QStringList({"Alpha", "alpha2", "beta", "[truck]"}));

    // Without a reference point, no distances; without an owner map, no local sources.
    EXPECT_FALSE(findlocalitems(q, sources, std::nullopt)[0].distanceactive);
    // Sources that are not set are skipped, not called.
    EXPECT_TRUE(findlocalitems(q, asearchsources{}, std::nullopt).empty());
}

TEST(webpanel_search, TextAsTypedDecidesANewSearch)
{
    asearchresultrecord set;
    EXPECT_TRUE(beginsearch(set, QStringLiteral("main")));
    set.resultlist.push_back({});
    // These values differ from those of a fresh set, so that the reset further down can be seen.
    set.filter = 2;
    set.selectindex = 0;
    set.fulllistdisplay = true;
    EXPECT_FALSE(beginsearch(set, QStringLiteral("main")));
    EXPECT_EQ(set.resultlist.size(), 1u);
    // The comparison is exact: a blank at the end starts a new search although the words stay the
    // same.
    EXPECT_TRUE(beginsearch(set, QStringLiteral("main ")));
    EXPECT_TRUE(set.resultlist.empty());
    EXPECT_EQ(set.filter, 0);
    EXPECT_EQ(set.selectindex, -1);
    EXPECT_FALSE(set.fulllistdisplay);
    EXPECT_EQ(set.lastsearchtext, QStringLiteral("main "));
}

TEST(webpanel_search, FilterTwiceRestoresTheList)
{
    asearchresultrecord set;
    searchfilterclick(set, gmstpoi);
    EXPECT_EQ(set.filter, 0); // nothing to filter
    set.resultlist.resize(2);
    set.selectindex = 1;
    searchfilterclick(set, gmstpoi);
    // The filter is a bit mask with one bit for each kind, at the position given by the kind's
    // value.
    EXPECT_EQ(set.filter, 1 << gmstpoi);
    // The selection is dropped along with the change of filter, so no index of the earlier view
    // stays behind.
    EXPECT_EQ(set.selectindex, -1);
    EXPECT_TRUE(filterpasses(set.filter, gmstpoi));
    EXPECT_FALSE(filterpasses(set.filter, gmstgoogle));
    EXPECT_EQ(lowestfilterkind(set.filter), gmstpoi);
    // Another kind replaces the filter instead of adding to it; the same kind again clears it.
    searchfilterclick(set, gmstgoogle);
    EXPECT_EQ(set.filter, 1 << gmstgoogle);
    searchfilterclick(set, gmstgoogle);
    EXPECT_EQ(set.filter, 0);
    // With no filter set every kind passes, and there is no lowest kind to name, hence -1.
    EXPECT_TRUE(filterpasses(set.filter, gmstasset));
    EXPECT_EQ(lowestfilterkind(set.filter), -1);
}

TEST(webpanel_search, WheelMovesOneRowPerInterval)
{
    qint64 now = 1000;
    asearchwheelgate gate([&] { return now; });
    int row = 0;
    // The interval is 50: turns at 1010 and 1049 come too soon after 1000, the one at 1050 counts.
    // Ignored turns do not start the interval again, or 1050 would be too soon after 1049. With 4
    // rows the last index is 3, and a positive delta goes back up.
    const struct { qint64 at; int delta; int row; } turns[] = {
        {1000, -120, 1}, {1010, -120, 1}, {1049, -120, 1}, {1050, -120, 2},
        {1200, -120, 3}, {1300, -120, 3}, // the last row: no further
        {1400, 120, 2},
    };
    for (const auto& t : turns) {
        now = t.at;
        row = gate.step(row, 4, t.delta);
        EXPECT_EQ(row, t.row) << t.at;
    }
}

TEST(webpanel_search, DistanceInWholeKilometresHalvesToEven)
{
    // Exact halves go to the even number: 0.5 gives 0, 2.5 gives 2 and 3.5 gives 4. 23.499 is
    // below the half and gives 23.
    const struct { double metres; const char* text; } cases[] = {
        {23499, "23 km"}, {500, "0 km"}, {2500, "2 km"}, {3500, "4 km"}, {0, "0 km"}};
    for (const auto& c : cases)
        EXPECT_EQ(distancetext(c.metres), QString::fromLatin1(c.text)) << c.metres;
}
