// Names reach the real web map page (on the stub map library) as the text the
// operator gave them: markup, quotes and a script's end inside a name change
// nothing on the page, for the assets the frame shows as for the points and
// areas of the lists it sends.

#include "gis/mapfrme_webpage.h"

#include "foundation/universal.h"
#include "gis/mapfrme_objects.h"
#include "platform/mapcanvas/maplayer.h"
#include "support/qtwait.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace vo::mapcanvas;

namespace {

const QString kname = QStringLiteral("<b>x</b>\"'&</script>");

// What a label shows: its text, and how many elements of each kind it holds.
QString labelshown(QWebEnginePage* page, const QString& label)
{
    return vo::test::runjs(page, QStringLiteral("(function (d) { return d.textContent + '|b:' + "
                                                "d.getElementsByTagName('b').length + '|br:' + "
                                                "d.getElementsByTagName('br').length + '|script:' + "
                                                "d.getElementsByTagName('script').length; })(") +
                                     label + QStringLiteral(")"))
        .toString();
}

} // namespace

TEST(MapFrameLabelsWeb, NamesHoldingMarkupShowAsTheirOwnTextOnThePage)
{
    webmappagescope web;
    tmaplayer points("POI");
    points.addfield({"POINTNAME", fieldkind::text, 50});
    tmapshape* point = points.createshape(shapetype::point);
    point->addpoint({18.5, -33.5});
    point->setfield("POINTNAME", kname + QStringLiteral("\rDepot"));
    tmaplayer areas("AOI");
    areas.addfield({"AREANAME", fieldkind::text, 50});
    tmapshape* area = areas.createshape(shapetype::polygon);
    for (const auto& [x, y] : {std::pair{18.4, -33.4}, {18.6, -33.4}, {18.6, -33.6}, {18.4, -33.6}, {18.4, -33.4}})
        area->addpoint({x, y});
    area->setfield("AREANAME", kname);
    {
        Tmapframe frame(nullptr, false);
        frame.resize(640, 480);
        frame.addmultiassetassetlayer(255);
        frame.show();
        VO_TRY_VERIFY_WITH_TIMEOUT(frame.getgmmapready(), 30000);
        QWebEnginePage* page = webmappagescope::page(frame);
        ASSERT_TRUE(page);
        frame.fliveextents = setfloatrect(18, -33, 19, -34);

        // The asset's label.
        frame.addmultimapasset(255, acvehicle, 1234, {25, -20}, 90, kname, "", ascmoving, asdefault, 0x00FF00, 0);
        frame.movemultimapasset(255, 1234, false, {18.5, -33.5}, 90, 0x00FF00, ascmoving, "", 0);
        VO_TRY_COMPARE_WITH_TIMEOUT(vo::test::runjs(page, "ASSETMarkers.length").toInt(), 1, 10000);
        EXPECT_EQ(labelshown(page, QStringLiteral("ASSETMarkers[0][1].label.div_")),
                  kname + QStringLiteral("|b:0|br:0|script:0"));

        // The point and area labels, in the lists the frame's object sync
        // builds from its layers, at a zoom that shows them.
        const afloatrect view = setfloatrect(18, -33, 19, -34);
        const QString pointlist = buildgooglemarkers(&points, view, QString(), QStringLiteral("POINTNAME"), 0x000000,
                                                     0xFFFFFF, QStringLiteral("POI-Red.png"), {32, 32}, {0, 0},
                                                     {16, 31}, {32, 32}, 0);
        const QString arealist =
            buildgooglepolygon(&areas, view, QString(), QStringLiteral("AREANAME"), 0x808080, 0x0000FF, 0);
        ASSERT_FALSE(pointlist.isEmpty());
        ASSERT_FALSE(arealist.isEmpty());
        // The zoom makes the page report new bounds, and the frame's own redraw that
        // follows them clears the page's points and areas: it is put off past the
        // test, so it cannot take these lists away before they are read.
        ASSERT_TRUE(frame.gmrefreshtimer);
        frame.gmrefreshtimer->setInterval(3600 * 1000);
        vo::test::runjs(page, QStringLiteral("clearallPOI(); clearallAOI(); setthezoom(15); addpoimarkers(") + pointlist +
                                  QStringLiteral("); addaoipolygons(") + arealist + QStringLiteral(");"));
        VO_TRY_VERIFY_WITH_TIMEOUT(vo::test::runjs(page, "POIMarkers.length + AOILabels.length").toInt() == 2, 10000);
        // Two lines: the name, then "Depot".
        EXPECT_EQ(labelshown(page, QStringLiteral("POIMarkers[0].label.div_")),
                  kname + QStringLiteral("Depot|b:0|br:1|script:0"));
        EXPECT_EQ(labelshown(page, QStringLiteral("AOILabels[0].label.div_")), kname + QStringLiteral("|b:0|br:0|script:0"));
        frame.OnClose();
    }
}
