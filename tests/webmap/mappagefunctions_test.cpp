// The page functions on one loaded page, read back from the page's layers.

#include "webmapfixture.h"

#include <gtest/gtest.h>

namespace {

// Draws markers, points, areas, edit shapes and trips on one loaded page by running its script
// functions, then reads the results from the page's own lists, from the stub's count of objects on
// the map and from the recorded messages. The blocks share that page and run in order, so what one
// block leaves on the map or in f.messages is still there for the next. A block therefore clears
// what it counts, or compares with a count taken beforehand.
QString asset(const QString& key, double lng, double lat)
{
    return "addmoveassetmarker('" + key + "'," + QString::number(lng) + "," + QString::number(lat)
           + ",'L',2,0,'#000000','#ffffff','#ff0000','#00ff00','100px','center',0);";
}

} // namespace

TEST(mappagefunctions, drawclearandreportasthemapframeexpects)
{
    webmapfixture f;
    QWebEnginePage* page = f.readypage();
    VO_TRY_VERIFY_WITH_TIMEOUT(f.messages.contains("StatusChange:2"), kwebpagereadyms);
    auto js = [&](const QString& s) { return f.js(page, s); };
    auto sent = [&](const QString& m) { return f.messages.contains(m); };

    {
        SCOPED_TRACE("one marker per key, hidden without a position");
        // The second call has the same key and a position outside the range of coordinates, so it
        // must change the first marker and not add another: the list stays at 1 and the marker is
        // hidden.
        js(asset("A_1", 23.3, -34) + asset("A_1", 200, 200));
        EXPECT_EQ(js("ASSETMarkers.length").toInt(), 1);
        EXPECT_FALSE(js("ASSETMarkers[0][1].getVisible()").toBool());
        EXPECT_EQ(js("ASSETMarkers[0][1].get('labelStyle').border").toString(), "1px solid #000000");
    }
    {
        SCOPED_TRACE("more than 150 markers all go, 150 only those out of view");
        QString s = "clearallASSETMarkers();";
        // 151 markers is one above the limit, so even these, which are in view, must go.
        for (int i = 0; i < 151; ++i)
            s += asset("K" + QString::number(i), 23.3, -34);
        js(s + "clearinvisibleASSETMarkers();");
        EXPECT_EQ(js("ASSETMarkers.length").toInt(), 0);
        s.clear();
        for (int i = 0; i < 100; ++i)
            s += asset("K" + QString::number(i), 23.3, -34);
        // 100 markers in view and 50 far away make exactly 150, which is not above the limit: the
        // 50 go and 100 stay.
        for (int i = 100; i < 150; ++i)
            s += asset("K" + QString::number(i), 100, 10);
        js(s + "clearinvisibleASSETMarkers();");
        EXPECT_EQ(js("ASSETMarkers.length").toInt(), 100);
        js("clearallASSETMarkers()");
    }
    {
        SCOPED_TRACE("SetClusterFlag with the current value does nothing");
        f.messages.clear();
        // getclusterinfo always answers here, so its message marks the point by which a
        // SetClusterFlag message would have come as well.
        js("SetClusterFlag(1); getclusterinfo();");
        VO_TRY_VERIFY(sent("feedback:1:ClusterInfo <maxzoom>18</maxzoom><gridsize>60</gridsize>"));
        EXPECT_FALSE(sent("feedback:1:SetClusterFlag"));
        js("SetClusterFlag(0); getclusterinfo();");
        // The messages were not cleared in between, so the second answer brings the count to 2.
        VO_TRY_COMPARE(f.messages.count("feedback:1:ClusterInfo <maxzoom>18</maxzoom><gridsize>60</gridsize>"), 2);
        EXPECT_TRUE(sent("feedback:1:SetClusterFlag"));
    }
    {
        SCOPED_TRACE("points: names as text, INVISIBLE without a label, labels from zoom 14");
        // Zoom 15 lies above the label limit, so a hidden label can come only from the name
        // INVISIBLE. The second name has a percent sign that starts no valid escape and must stay
        // as written, while Caf%C3%A9 must be decoded.
        js("setthezoom(15); addpoimarkers([[23.3,-34,'INVISIBLE','POI-Red.png','#000000','#ffffff','100px','center',"
           "[32,32,0,0,16,16,32,32]],[23.31,-34,'50% <b>off</b>','POI-Red.png','#000000','#ffffff','100px','center',"
           "[32,32,0,0,16,16,32,32]],[23.32,-34,'Caf%C3%A9','POI-Red.png','#000000','#ffffff','100px','center',"
           "[32,32,0,0,16,16,32,32]]]);");
        EXPECT_FALSE(js("POIMarkers[0].get('labelVisible')").toBool());
        EXPECT_TRUE(js("POIMarkers[1].get('labelVisible')").toBool());
        EXPECT_EQ(js("POIMarkers[1].label.div_.textContent").toString(), "50% <b>off</b>");
        // No b element may exist in the label: the tags in the name were set as text and not
        // parsed.
        EXPECT_EQ(js("POIMarkers[1].label.div_.getElementsByTagName('b').length").toInt(), 0);
        EXPECT_EQ(js("POIMarkers[2].label.div_.textContent").toString(), QString::fromUtf8("Caf\xc3\xa9"));
        const QString area = "[['Yard',23.3,-34,'120px','23.2,-34;23.4,-34;23.4,-34.1','#ff0000',1,'#00ff00',0.3]]";
        // Zoom 13 is one below the label limit: the polygon is drawn without its label. The same
        // call at 14 gives both.
        js("clearallAOI(); setthezoom(13); addaoipolygons(" + area + ");");
        EXPECT_EQ(js("AOIPolygons.length + ':' + AOILabels.length").toString(), "1:0");
        js("clearallAOI(); setthezoom(14); addaoipolygons(" + area + ");");
        EXPECT_EQ(js("AOIPolygons.length + ':' + AOILabels.length").toString(), "1:1");
        EXPECT_EQ(js("AOILabels[0].get('labelAnchor').x").toInt(), 62);
        EXPECT_EQ(js("AOIPolygons[0].getPath().getLength()").toInt(), 3);
    }
    {
        SCOPED_TRACE("setmapbounds to the current bounds does nothing");
        const int zoom = js("map.getZoom()").toInt();
        const int changes = js("__stub.boundschanges").toInt();
        // The arguments run west, north, east, south, then the centre and the zoom. The zoom of 5
        // differs from the current one on purpose, so an unwanted change would show.
        js("var b = map.getBounds(); setmapbounds(b.getSouthWest().lng(), b.getNorthEast().lat(),"
           " b.getNorthEast().lng(), b.getSouthWest().lat(), 0, 0, 5);");
        EXPECT_EQ(js("__stub.boundschanges").toInt(), changes);
        EXPECT_EQ(js("map.getZoom()").toInt(), zoom);
        f.messages.clear();
        js("setmapbounds(28, -25.5, 28.5, -26, 28.25, -25.75, 9)");
        VO_TRY_VERIFY(sent("feedback:1:Forced Zoom"));
        EXPECT_TRUE(sent("feedback:5:9"));
        EXPECT_TRUE(js("map.getBounds().contains(__stub.latlng(28.25, -25.75))").toBool());
    }
    {
        SCOPED_TRACE("edit shapes report their points");
        f.messages.clear();
        // With no edit shape on the map the answer is an empty point list. The waits below look
        // for messages with points, so this one cannot satisfy them.
        js("geteditpolygondata()");
        VO_TRY_VERIFY(sent("feedback:11:"));
        js("addeditpolygon(['28,-26;28.5,-26;28.5,-26.5','#ff0000',1,'#00ff00',0.3]); geteditpolygondata();");
        VO_TRY_VERIFY(sent("feedback:11:28,-26;28.5,-26;28.5,-26.5"));
        js("addeditmarker(28.1,-26.2,'POI-Red.png'); geteditmarkerdata();");
        VO_TRY_VERIFY(sent("feedback:11:28.1,-26.2"));
    }
    {
        SCOPED_TRACE("one trip position marker; its click sends the click position");
        const int before = js("__stub.onmap()").toInt();
        f.messages.clear();
        js("addmovetripposmarker(28,-26,1,90,'#000000','#ffffff','#ff0000','#00ff00');"
           "addmovetripposmarker(28.2,-26.2,3,90,'#000000','#ffffff','#ff0000','#00ff00');");
        // Two calls add one object: the second moved the marker of the first.
        EXPECT_EQ(js("__stub.onmap()").toInt(), before + 1);
        js("__stub.clickobject(tripposmarker, 28.3, -26.4)");
        VO_TRY_VERIFY(sent("feedback:37:28.3;-26.4"));
        EXPECT_TRUE(sent("feedback:1:addmovetripposmarker Move Trip Marker"));
        js("addtrippolylines(7, [['28,-26;28.5,-26','#0000ff',1,3]]); addtripmarker(7,28,-26,1);"
           "__stub.clickobject(trippolylines[0][1], 28.1, -26); __stub.clickobject(tripstartstops[0][1], 28, -26);");
        // A click on the trip line sends trip number, longitude and latitude; a click on its stop
        // marker sends just the trip number.
        VO_TRY_VERIFY(sent("feedback:35:7;28.1;-26") && sent("feedback:36:7"));
    }
    {
        SCOPED_TRACE("an asset marker click sends its key; reset leaves the page empty");
        f.messages.clear();
        // Index 0 is B_2 because the asset markers of the earlier blocks were cleared.
        js(asset("B_2", 28, -26) + "__stub.clickobject(ASSETMarkers[0][1], 28, -26);");
        VO_TRY_VERIFY(sent("feedback:34:B_2"));
        // The click marker and the line join the shapes left by the earlier blocks, so the count
        // of 0 comes from the reset and not from an empty map.
        js("addassetx(); addmoveasset(); moveassetx(); delasset(); openstreetviewX(); addmoveclickposmarker(28,-26);"
           "addpolylines([['28,-26;28.5,-26','#0000ff',1,3]]); resetallmapobjects();");
        EXPECT_EQ(js("__stub.onmap()").toInt(), 0);
    }
    EXPECT_TRUE(f.errors.isEmpty());
}
