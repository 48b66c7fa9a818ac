/*
 * Checks the texts that carry map objects into the web page's script, and the pictures and labels
 * painted for assets on the local map. Small layers are built in memory and passed to the list
 * builders, whose whole output is compared with the expected script literal. Label widths depend
 * on the installed fonts, so expected values are measured at run time instead of being written as
 * numbers. The painting test compares whole images pixel by pixel with a reference drawn directly
 * by QPainter.
 */
#include "gis/mapfrme_markersdraw.h"
#include "gis/mapfrme_objects.h"

#include "foundation/strfunc_measure.h"
#include "foundation/universal.h"
#include "platform/mapcanvas/layerparams.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mappaint.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QFontMetrics>
#include <QJSEngine>
#include <QJSValue>

#include <gtest/gtest.h>

using namespace vo::mapcanvas;

namespace {

// Lines are separated by a carriage return, as in the label texts, and the size is in points.
// Measuring the raw text matters: escaped text such as &quot; would come out wider than what is
// displayed.
int arialwidth(const QString& line, int size) { return textlinepixelwidth(line, "\r", QFont("Arial", size)); }

tmapshape* addpoint(tmaplayer& layer, double x, double y, const QString& name)
{
    tmapshape* s = layer.createshape(shapetype::point);
    s->addpoint({x, y});
    s->setfield("POINTNAME", name);
    // Both fields must already exist on the layer. With kind set to 1 on every point, the query
    // "kind=2" in the marker test matches nothing.
    s->setfield("kind", 1);
    return s;
}

tmapshape* addsquare(tmaplayer& layer, double x, double y, double side, const QString& name)
{
    tmapshape* s = layer.createshape(shapetype::polygon);
    s->addpoint({x, y});
    s->addpoint({x + side, y});
    s->addpoint({x + side, y + side});
    s->addpoint({x, y + side});
    // The first corner is repeated to close the ring, so a square has five points, and all five
    // appear in the expected polygon text.
    s->addpoint({x, y});
    s->setfield("AREANAME", name);
    return s;
}

// Gives each test a fresh layer with two points inside the view and one, at (30, -10), outside it.
// The names carry trailing blanks and an empty middle line, so cleaning up the titles is tested
// along with the selection.
struct WebMapMarkerList : ::testing::Test
{
    tmaplayer layer{"POI"};
    tmapshape *depot = nullptr, *gate = nullptr, *far = nullptr;
    void SetUp() override
    {
        layer.addfield({"POINTNAME", fieldkind::text, 50});
        layer.addfield({"kind", fieldkind::number, 4});
        depot = addpoint(layer, 18.5, -33.25, "Depot  ");
        gate = addpoint(layer, 18.75, -33.5, "North\r\rGate");
        far = addpoint(layer, 30, -10, "Far");
    }
    // The order is left, top, right, bottom, so the top of -33 is greater than the bottom of -34.
    const afloatrect view = setfloatrect(18, -33, 19, -34);
};

} // namespace

TEST(WebMapTexts, ScriptLiteralsAndNumbers)
{
    EXPECT_EQ(gmtext("plain"), "\"plain\"");
    EXPECT_EQ(gmtext("a\"b\\c\nd\re\tf\x01"), "\"a\\\"b\\\\c\\nd\\re\\tf\\u0001\"");
    // Older JavaScript engines treat these two separators as line ends inside a string literal, so
    // they must be escaped.
    EXPECT_EQ(gmtext(QString("x") + QChar(0x2028) + QChar(0x2029)), "\"x\\u2028\\u2029\"");
    // An HTML parser ends a script block at the closing tag even inside a string. The added
    // backslash hides the tag without changing the string's value.
    EXPECT_EQ(gmtext("</script> a/b"), "\"<\\/script> a/b\"");
    EXPECT_EQ(gmhtml("<b>&\"'"), "&lt;b&gt;&amp;&quot;&#39;");
    EXPECT_EQ(gmnum(18.5), "18.5");
    EXPECT_EQ(gmnum(-33.123456789012), "-33.123456789012");
    EXPECT_EQ(gmnum(200), "200");
    EXPECT_EQ(gmnum8(18.5), "18.50000000");
    // Eight decimals are always written, with rounding: -0.123456789 becomes -0.12345679. The
    // plain gmnum form above drops trailing zeros instead.
    EXPECT_EQ(gmnum8(-0.123456789), "-0.12345679");
    EXPECT_EQ(gmcolour(0x0080FF), "#FF8000");  // blue, green, red from high to low
}

TEST(WebMapTexts, LabelRuleRemovesEmptyLinesEscapesAndMeasures)
{
    const agmlabel two = gmlabel("He said \"hi\"\r\r</script>\\", 8);
    // Only HTML escaping happens here, so the final backslash stays single; gmtext doubles it
    // later when the label becomes a script literal.
    EXPECT_EQ(two.html, "He said &quot;hi&quot;<br/>&lt;/script&gt;\\");
    EXPECT_EQ(two.align(), "left");
    EXPECT_EQ(two.width, std::max(arialwidth("He said \"hi\"", 8), arialwidth("</script>\\", 8)));
    EXPECT_EQ(two.widthtext(), QString::number(two.width) + "px");

    // One line left after removing the empty one: centred, unless the
    // alignment is decided before removing.
    EXPECT_EQ(gmlabel("Truck 7\r", 10).align(), "center");
    // With the third argument true, the trailing carriage return still counts as a second line,
    // which gives left alignment although one line is shown.
    EXPECT_EQ(gmlabel("Truck 7\r", 10, true).align(), "left");
    EXPECT_EQ(gmlabel("Truck 7\r", 10).width, arialwidth("Truck 7", 10));
    // A label with nothing left in it becomes a single blank, not an empty text.
    EXPECT_EQ(gmlabel("", 8).html, " ");
    EXPECT_EQ(gmlabel("  \r ", 8).html, " ");

    // The caption is used only when the label is empty.
    EXPECT_EQ(assetlabeltext("", "Cap"), "Cap");
    EXPECT_EQ(assetlabeltext("Lab", "Cap"), "Lab");
}

TEST(WebMapTexts, LabelReadBackByAScriptEngine)
{
    // The label as the page receives it: the literal evaluates to the escaped
    // lines, whatever the name held.
    const agmlabel l = gmlabel("He said \"hi\"\r</script>\\", 8);
    QJSEngine js;
    const QJSValue v = js.evaluate("(function(){ return " + gmtext(l.html) + "; })()");
    ASSERT_FALSE(v.isError()) << v.toString().toStdString();
    EXPECT_EQ(v.toString(), "He said &quot;hi&quot;<br/>&lt;/script&gt;\\");
}

TEST_F(WebMapMarkerList, MarkerListOfTheViewWithTheEditedShapeInvisible)
{
    // The last argument is the uid of the shape being edited. Its entry stays in the list at its
    // position, but its title becomes INVISIBLE and the width is measured on that word.
    const QString list = buildgooglemarkers(&layer, view, "", "POINTNAME", 0x000000, 0xFFFFFF, "POI-Red.png", {32, 32},
                                            {0, 0}, {16, 31}, {32, 32}, gate->uid());
    const QString w1 = QString::number(arialwidth("Depot", 10)), w2 = QString::number(arialwidth("INVISIBLE", 10));
    EXPECT_EQ(list, "[[18.50000000,-33.25000000,\"Depot\",\"POI-Red.png\",\"#000000\",\"#FFFFFF\",\"" + w1
                        + "px\",\"center\",[32,32,0,0,16,31,32,32]],"
                          "[18.75000000,-33.50000000,\"INVISIBLE\",\"POI-Red.png\",\"#000000\",\"#FFFFFF\",\""
                        + w2 + "px\",\"center\",[32,32,0,0,16,31,32,32]]]");

    // Without the skip the two-line title is aligned left at its wider line.
    const QString full = buildgooglemarkers(&layer, view, "", "POINTNAME", 0, 0xFFFFFF, "POI-Red.png", {32, 32},
                                            {0, 0}, {16, 31}, {32, 32}, 0);
    const QString w3 = QString::number(std::max(arialwidth("North", 10), arialwidth("Gate", 10)));
    EXPECT_TRUE(full.contains("\"North<br/>Gate\",\"POI-Red.png\",\"#000000\",\"#FFFFFF\",\"" + w3 + "px\",\"left\""))
        << full.toStdString();

    // The query narrows the list; nothing matching gives an empty text.
    EXPECT_EQ(buildgooglemarkers(&layer, view, "kind=2", "POINTNAME", 0, 0, "x.png", {}, {}, {}, {}, 0), "");
    EXPECT_EQ(buildgooglemarkers(&layer, setfloatrect(0, 1, 1, 0), "", "POINTNAME", 0, 0, "x.png", {}, {}, {}, {}, 0),
              "");
    // A null layer is accepted and gives the same empty text as a layer without matches.
    EXPECT_EQ(buildgooglemarkers(nullptr, view, "", "POINTNAME", 0, 0, "x.png", {}, {}, {}, {}, 0), "");
}

TEST(WebMapObjectLists, PolygonsMeetingTheViewWithoutTheEditedOne)
{
    tmaplayer layer("AOI");
    layer.addfield({"AREANAME", fieldkind::text, 50});
    tmapshape* a = addsquare(layer, 18.5, -33.5, 0.25, "Yard's \"A\"");
    // This square lies inside the view, so only its uid can keep it out of the list. Unlike an
    // edited marker, an edited polygon is dropped completely.
    tmapshape* edited = addsquare(layer, 18.1, -33.9, 0.1, "Edited");
    addsquare(layer, 25, -20, 1, "Far");
    const QString list =
        buildgooglepolygon(&layer, setfloatrect(18, -33, 19, -34), "", "AREANAME", 0x808080, 0x0000FF, edited->uid());
    const QString w = QString::number(arialwidth("Yard's \"A\"", 10));
    // The label stands at the middle of the square: 18.5 + 0.25 / 2 = 18.625 and -33.5 + 0.125 =
    // -33.375. The fill 0x0000FF holds red in its low byte and so becomes #FF0000.
    EXPECT_EQ(list, "[[\"Yard&#39;s &quot;A&quot;\",18.62500000,-33.37500000,\"" + w
                        + "px\",\"18.50000000,-33.50000000;18.75000000,-33.50000000;18.75000000,-33.25000000;"
                          "18.50000000,-33.25000000;18.50000000,-33.50000000\",\"#808080\",1,\"#FF0000\",0.5]]");
    EXPECT_EQ(buildgooglepolygon(&layer, setfloatrect(0, 1, 1, 0), "", "AREANAME", 0, 0, 0), "");
    (void)a;
}

TEST(WebMapObjectLists, PolylinesInTheViewOrAllWithTheirEnds)
{
    tmaplayer layer("TRAIL");
    tmapshape* in = layer.createshape(shapetype::arc);
    in->addpoint({18.2, -33.2});
    in->addpoint({18.4, -33.4});
    tmapshape* out = layer.createshape(shapetype::arc);
    out->addpoint({25, -20});
    out->addpoint({25.5, -20.5});

    // The starting values differ from every coordinate used, so a point that was not written can
    // be told apart.
    afloatpoint start{1, 1}, end{2, 2};
    EXPECT_EQ(buildgooglepolylines(&layer, setfloatrect(18, -33, 19, -34), "", 0x0000FF, 0.8, 2, start, end),
              "[[\"18.20000000,-33.20000000;18.40000000,-33.40000000\",\"#FF0000\",0.8,2]]");
    EXPECT_DOUBLE_EQ(start.x, 18.2);
    EXPECT_DOUBLE_EQ(end.y, -33.4);

    // A left side of 200: no spatial filter, so the far line comes too.
    const QString all = buildgooglepolylines(&layer, setfloatrect(200, 200, 200, 200), "", 0x0000FF, 0.8, 2, start, end);
    EXPECT_EQ(all, "[[\"18.20000000,-33.20000000;18.40000000,-33.40000000\",\"#FF0000\",0.8,2],"
                   "[\"25.00000000,-20.00000000;25.50000000,-20.50000000\",\"#FF0000\",0.8,2]]");
    EXPECT_DOUBLE_EQ(start.x, 18.2);
    // The start comes from the first point of the first line taken and the end from the last point
    // of the last one, here the far line.
    EXPECT_DOUBLE_EQ(end.x, 25.5);

    // Nothing taken: empty text, the two points kept.
    start = {1, 1};
    end = {2, 2};
    EXPECT_EQ(buildgooglepolylines(&layer, setfloatrect(0, 1, 1, 0), "", 0, 1, 1, start, end), "");
    EXPECT_DOUBLE_EQ(start.x, 1);
    EXPECT_DOUBLE_EQ(end.x, 2);
    EXPECT_EQ(buildgooglepolylines(&layer, setfloatrect(0, 1, 1, 0), "", 0, 1, 1), "");
}

TEST(AssetSymbols, PictureByClassSymbolTypeAndHeading)
{
    // The rows sit on both sides of each switch between pictures. They fit the whole part of
    // (heading + 21) / 45, counted round after 8: 23 gives 0, 24 gives 1 (45 degrees), and 339
    // gives 8, which is north again.
    struct row
    {
        int heading;
        const char* car;
    } rows[] = {{0, "0"},    {23, "0"},    {24, "45"},   {68, "45"},   {69, "90"},  {113, "90"},
                {114, "135"}, {158, "135"}, {159, "180"}, {203, "180"}, {204, "225"}, {248, "225"},
                {249, "270"}, {293, "270"}, {294, "315"}, {338, "315"}, {339, "0"},   {359, "0"}, {720, "0"}};
    for (const row& r : rows) {
        EXPECT_EQ(assetsymbolname(acvehicle, asdefault, std::uint16_t(r.heading)), QString("cary-%1.png").arg(r.car))
            << r.heading;
        EXPECT_EQ(assetsymbolname(acvehicle, asvideo, std::uint16_t(r.heading)), QString("carv-%1.png").arg(r.car))
            << r.heading;
    }
    EXPECT_EQ(assetsymbolname(acvehicle, astruck, 90), "pushpin.png");
    for (std::uint8_t c : {acunknown, acaircraft, acperson, acfixed, acdriver, acprofile})
        EXPECT_EQ(assetsymbolname(c, asdefault, 90), "pushpin.png");

    EXPECT_EQ(assetsymbolfolder("/maps/"), "/maps/Symbols");
    EXPECT_EQ(assetsymbolfolder("/maps"), "/maps/Symbols");
}

TEST(AssetSymbols, PicturePlacementLabelShiftAndColours)
{
    // The picture's middle on the position, at its own size.
    EXPECT_EQ(assetsymbolrect({100, 50}, {68, 68}), QRectF(66, 16, 68, 68));
    // Odd sizes keep their half pixels: 10 - 21 / 2 = -0.5 and 10 - 31 / 2 = -5.5.
    EXPECT_EQ(assetsymbolrect({10, 10}, {21, 31}), QRectF(-0.5, -5.5, 21, 31));

    struct row
    {
        labelposition where;
        int dx;
    } rows[] = {{labelposition::upleft, 5},     {labelposition::middleleft, 5},   {labelposition::downleft, 5},
                {labelposition::upright, -5},   {labelposition::middleright, -5}, {labelposition::downright, -5},
                {labelposition::upcenter, 0},   {labelposition::downcenter, 0},   {labelposition::middlecenter, 0}};
    for (const row& r : rows) {
        QPoint p(100, 100);
        shiftassetlabel(r.where, p);
        // Every position moves up by 34 pixels, from 100 to 66. Left positions also move 5 to the
        // right, right positions 5 to the left, and centred ones stay in their column.
        EXPECT_EQ(p, QPoint(100 + r.dx, 66)) << int(r.where);
    }

    const aassetlabelcolours dark = assetlabelcolours(0x800000);  // navy
    EXPECT_EQ(dark.area, QColor(0, 0, 128));
    EXPECT_EQ(dark.font, QColor(Qt::white));
    EXPECT_EQ(assetlabelcolours(0x00FFFF).font, QColor(Qt::black));  // yellow
}

// A label is drawn once and its picture put down at every paint after: the
// pixels must be those of the box and text drawn in place, above and right of
// the point (the first position, 34 pixels up, 5 to the left).
TEST(AssetSymbols, LabelPictureKeptOverPaintsIsTheLabelDrawnInPlace)
{
    vo::mapcanvas::tmaplayer layer;
    QImage symbol(12, 12, QImage::Format_ARGB32_Premultiplied);
    symbol.fill(QColor(10, 120, 40));
    struct row
    {
        QPoint at;
        QString text;
        std::uint32_t colour;
    } rows[] = {{{60, 80}, "Truck 7", 0x00FF00},
                {{200, 80}, " Bus 12\r", 0x800000},
                {{60, 200}, "Two\rlines", 0x00FFFF},
                {{200, 200}, "Van 3", 0x0000FF}};
    std::vector<vo::mapcanvas::tmapshape*> shapes;
    for (const row& r : rows) {
        shapes.push_back(layer.createshape(vo::mapcanvas::shapetype::point));
        // Map y grows upwards and image y downwards, so y is negated. With the visible extent of
        // 300 by 300 units set below, one map unit is one pixel.
        shapes.back()->addpoint({double(r.at.x()), -double(r.at.y())});
    }
    const auto background = [] {
        QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        // Stripes make a shifted or wrongly blended label show up as differing pixels, which a
        // plain white ground could hide.
        for (int x = 0; x < 300; x += 7)
            p.fillRect(x, 0, 3, 300, QColor(x % 256, 90, 200));
        return image;
    };
    // The same shapes are painted at both sizes, so a label picture kept from size 8 must not be
    // reused at size 11.
    for (int fontsize : {8, 11}) {
        QFont font(QStringLiteral("Arial"));
        // Points are turned into pixels at 96 per inch with whole-number division: 8 gives 10 and
        // 11 gives 14.
        font.setPixelSize(fontsize * 96 / 72);
        const QFontMetrics metrics(font);
        QImage inplace = background();
        {
            QPainter p(&inplace);
            p.setFont(font);
            for (const row& r : rows) {
                p.drawImage(r.at - QPoint(6, 6), symbol);
                const QString text = r.text.trimmed().replace('\r', '\n');
                const QSize size = metrics.size(0, text) + QSize(4, 2);
                // For the point (60, 80) the box starts at x = 55 and its lower edge is at 80 - 34
                // = 46, whatever the text height.
                const QRect box(QPoint(r.at.x() - 5, r.at.y() - size.height() - 34), size);
                const aassetlabelcolours c = assetlabelcolours(r.colour);
                p.setPen(QPen(c.area, 1));
                p.setBrush(c.area);
                // A one-pixel outline reaches one pixel past the rectangle's width and height, so
                // both are reduced by one to fill exactly the box.
                p.drawRect(box.adjusted(0, 0, -1, -1));
                p.setPen(c.font);
                p.drawText(box, Qt::AlignCenter, text);
            }
        }
        for (int pass = 0; pass < 2; ++pass) { // drawn, then from the kept pictures
            QImage kept = background();
            QPainter p(&kept);
            vo::mapcanvas::tpaintcontext ctx;
            ctx.painter = &p;
            ctx.visible = {0, -300, 300, 0};
            ctx.params.label.fontsize = fontsize;
            layer.setpaintcontext(&ctx);
            for (std::size_t i = 0; i < shapes.size(); ++i)
                EXPECT_TRUE(paintassetsymbol(&layer, shapes[i], symbol, rows[i].text, rows[i].colour, shiftassetlabel));
            // The layer outlives this pass while the context and painter do not, so the pointer is
            // taken back before they go.
            layer.setpaintcontext(nullptr);
            p.end();
            EXPECT_EQ(kept, inplace) << "font " << fontsize << " pass " << pass;
        }
    }
}
