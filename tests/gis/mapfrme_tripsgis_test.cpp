// Trips on the local page of the map frame: the trip step as the viewer's
// trip layers (lines in the trips' own colours, the focused one on top, the
// start, end, stop, parked and position markers), cleared with the trips, and
// the plain clicks on them that open the trip boxes.

#include "gis/mapfrme.h"

#include "data/faultlog.h"
#include "data/options.h"
#include "foundation/GISFunc.h"
#include "gis/tatukgisfunc_engine.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mapviewer.h"
#include "platform/mapcanvas/shapefilelayer.h"
#include "platform/paths/apppaths.h"
#include "support/qtwait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using vo::mapcanvas::mappoint;
using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;

namespace {

constexpr std::uint32_t kred = 0x0000FF;  // blue, green, red from high to low
constexpr std::uint32_t kblue = 0xFF0000;

QRgb rgb(int r, int g, int b) { return qRgb(r, g, b) & 0xFFFFFF; }

class MapFrameLocalTrips : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        heldpath = opts.filepath;
        opts.filepath = dir.filePath("settings");
        opts.saveparameter("MAPINFOPANEL", QString());
        frame = std::make_unique<Tmapframe>(nullptr, false);
        frame->resize(800, 600);
        frame->setAttribute(Qt::WA_DontShowOnScreen);
        frame->show();
        ASSERT_EQ(frame->getactivemaptype(), mftgis);
        // The layouts settle and the frame fits its view once (as its resize
        // timer would, later) before the test chooses the view.
        QCoreApplication::sendPostedEvents();
        frame->frameresizeevent(frame.get());
        frame->gis->setvisibleextent({18, -34, 19, -33});
    }
    void TearDown() override
    {
        frame.reset();
        opts.filepath = heldpath;
    }

    // Layer "L" of asset 77: trip 1 runs east along -33.3, trip 2 south along
    // 18.5; they cross at (18.5, -33.3). Trip 1 red, trip 2 blue.
    void triplayer()
    {
        frame->addtripslayer("L", dir.filePath("none.shp"), 77);
        auto layer = std::make_unique<tmaplayer>("L");
        layer->addfield({"tripno", vo::mapcanvas::fieldkind::number, 10, 0});
        const mappoint ends[2][2] = {{{18.2, -33.3}, {18.8, -33.3}}, {{18.5, -33.1}, {18.5, -33.6}}};
        for (int trip : {1, 2}) {
            auto* s = layer->createshape(shapetype::arc);
            s->addpoint(ends[trip - 1][0]);
            s->addpoint(ends[trip - 1][1]);
            s->setfield("tripno", trip);
        }
        frame->ftriplayers["L"] = std::move(layer);
        frame->setactivetripfile("L");
        frame->addvisibletrip("L", 1, "tripno=1", {}, {}, kred, 1.0, 5);
        frame->addvisibletrip("L", 2, "tripno=2", {}, {}, kblue, 1.0, 5);
    }
    QImage render() { return frame->gis->renderimage(); }
    QPoint at(double x, double y) const { return frame->gis->maptoscreen({x, y}).toPoint(); }
    QRgb pixel(const QImage& image, double x, double y) const { return image.pixel(at(x, y)) & 0xFFFFFF; }
    // The lines of the local trip layer: trip, colour and first and last point.
    QStringList lines() const
    {
        QStringList out;
        for (const auto* s : frame->gistriplayer->shapes())
            out << QStringLiteral("%1 %2 %3,%4 %5,%6")
                       .arg(s->field("tripuid").toInt())
                       .arg(s->field("strokecolor").toLongLong(), 6, 16, QLatin1Char('0'))
                       .arg(s->point(0, 0).x)
                       .arg(s->point(0, 0).y)
                       .arg(s->point(0, 1).x)
                       .arg(s->point(0, 1).y);
        return out;
    }
    // The markers of the local marker layer: type and trip.
    QStringList markers() const
    {
        QStringList out;
        for (const auto* s : frame->gistripinfolayer->shapes())
            out << QStringLiteral("%1/%2").arg(s->field("markertype").toInt()).arg(s->field("tripuid").toInt());
        return out;
    }

    QTemporaryDir dir;
    aoptionsobj& opts = options();
    QString heldpath;
    std::unique_ptr<Tmapframe> frame; // no web map: the local page
};

} // namespace

TEST_F(MapFrameLocalTrips, TripsAreDrawnInTheirColoursWithTheirMarkersAndGoWithTheTrips)
{
    triplayer();
    frame->addtripstoppedobjecttrip("L", 1, 0x10, {18.3, -33.3});
    QImage image = render();
    ASSERT_NE(frame->gistriplayer, nullptr);
    EXPECT_EQ(lines(), (QStringList{"1 0000ff 18.2,-33.3 18.8,-33.3", "2 ff0000 18.5,-33.1 18.5,-33.6"}));
    EXPECT_EQ(markers(), (QStringList{"1/1", "2/1", "1/2", "2/2", "3/1"}));
    ASSERT_EQ(frame->ftripmarkerlist.size(), 5u);
    EXPECT_EQ(frame->ftripmarkerlist[4].assetid, 77u);
    // The markers lie above the lines, both below the assets.
    EXPECT_LT(frame->gis->zorder(frame->gistripinfolayer), frame->gis->zorder(frame->gistriplayer));
    EXPECT_GT(frame->gis->zorder(frame->gistriplayer), frame->gis->zorder(frame->gis->get("ASSETS")));
    EXPECT_EQ(pixel(image, 18.65, -33.3), rgb(255, 0, 0));
    EXPECT_EQ(pixel(image, 18.5, -33.45), rgb(0, 0, 255));
    EXPECT_EQ(pixel(image, 18.5, -33.3), rgb(0, 0, 255)); // the later trip crosses on top
    // The start pin's head is green, the end pin's white.
    const QPoint start = at(18.2, -33.3) + QPoint(0, -14);
    EXPECT_EQ(image.pixel(start) & 0xFFFFFF, rgb(0, 255, 0));
    EXPECT_EQ(image.pixel(at(18.8, -33.3) + QPoint(3, -17)) & 0xFFFFFF, rgb(255, 255, 255));

    frame->setfocusedtrip("L", 1);
    image = render();
    EXPECT_EQ(pixel(image, 18.5, -33.3), rgb(255, 0, 0));

    frame->setsingletrip("L", 2);
    render();
    EXPECT_EQ(lines(), QStringList{"2 ff0000 18.5,-33.1 18.5,-33.6"});
    EXPECT_EQ(markers(), (QStringList{"1/2", "2/2", "3/1"}));

    frame->setsingletrip("L", -1);
    frame->removevisibletrips("L");
    image = render();
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_TRUE(markers().isEmpty());
    EXPECT_NE(pixel(image, 18.65, -33.3), rgb(255, 0, 0));
    EXPECT_NE(pixel(image, 18.5, -33.45), rgb(0, 0, 255));
}

TEST_F(MapFrameLocalTrips, ParkedOnlyLayerAndThePositionMarker)
{
    triplayer();
    frame->addtripparkedrecord("L", 31, {18.4, -33.7});
    QImage image = render();
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_EQ(markers(), QStringList{"4/31"});
    EXPECT_EQ(image.pixel(at(18.4, -33.7) + QPoint(-6, -11)) & 0xFFFFFF, rgb(0x00, 0x33, 0xCC));

    frame->movetripmarker("L", {18.6, -33.4}, 90, 0x00FF00, ascmoving);
    image = render();
    EXPECT_EQ(markers(), QStringList{"5/0"}); // the parked marker hides behind the moving one
    EXPECT_EQ(pixel(image, 18.6, -33.4), rgb(0, 255, 0));

    frame->cleartripmarker("L");
    frame->resettripparkedrecord("L");
    render();
    EXPECT_EQ(lines().size(), 2);
    EXPECT_EQ(markers(), (QStringList{"1/1", "2/1", "1/2", "2/2"}));
}

TEST_F(MapFrameLocalTrips, PlainClicksOnTripsOpenTheirBoxKinds)
{
    triplayer();
    frame->movetripmarker("L", {18.7, -33.8}, 0, 0x00FF00, ascmoving);
    render();
    struct acase
    {
        const char* what;
        QPoint click;
        amapclickfuncs kind;
        QString data;
    };
    const acase cases[] = {
        {"the start pin of trip 1", at(18.2, -33.3) + QPoint(0, -14), mcftripmarker, "0"},
        {"the end pin of trip 2", at(18.5, -33.6) + QPoint(0, -5), mcftripmarker, "3"},
        {"trip 1 beside its line", at(18.35, -33.3) + QPoint(0, 4), mcftrippoly, "1;"},
        {"the crossing, trip 2 on top", at(18.5, -33.3), mcftrippoly, "2;"},
        {"the position marker", at(18.7, -33.8), mcftripposition, ""},
        {"nothing near", at(18.9, -33.9), mcfunknown, ""},
    };
    for (const acase& c : cases) {
        frame->infoboxtype = mcfunknown;
        frame->infoboxdata.clear();
        frame->infoboxcontrol = nullptr;
        EXPECT_EQ(frame->gistripclick(c.click), c.kind != mcfunknown) << c.what;
        EXPECT_EQ(frame->infoboxtype, c.kind) << c.what;
        if (c.kind != mcftripposition && c.kind != mcfunknown) {
            EXPECT_TRUE(frame->infoboxdata.startsWith(c.data)) << c.what << " " << frame->infoboxdata.toStdString();
        }
        EXPECT_EQ(frame->infoboxcontrol.data(), c.kind == mcfunknown ? nullptr : static_cast<QWidget*>(frame->gis))
            << c.what;
    }

    // A real click goes the viewer's way: after the double-click wait, in pan mode only.
    frame->infoboxtype = mcfunknown;
    frame->fcursorpos = [this] { return frame->gis->mapToGlobal(at(18.3, -33.3)); };
    QTest::mouseClick(frame->gis, Qt::LeftButton, Qt::NoModifier, at(18.3, -33.3));
    VO_TRY_COMPARE(frame->infoboxtype, mcftrippoly);
    EXPECT_EQ(frame->infoboxcp, at(18.3, -33.3));
    frame->infoboxtype = mcfunknown;
    frame->gisengine->setgismode(gmzoomin);
    QTest::mouseClick(frame->gis, Qt::LeftButton, Qt::NoModifier, at(18.3, -33.3));
    ASSERT_TRUE(frame->gisengine->clicktimer->isActive());
    VO_TRY_VERIFY(!frame->gisengine->clicktimer->isActive());
    EXPECT_EQ(frame->infoboxtype, mcfunknown);
}

// A trip route file whose points are not all numbers (kept with the fuzz
// corpus): those points are left out of the trips and counted in the fault log.
TEST_F(MapFrameLocalTrips, RoutePointsThatAreNotNumbersAreLeftOutAndCounted)
{
    const QString heldroot = vo::paths::root();
    vo::paths::setRoot(dir.filePath(QStringLiteral("state")));
    QFile input(QStringLiteral(VO_FUZZ_CORPUS "/tripshapes/tripshapes-nonfinite-point.bin"));
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    const QByteArray bytes = input.readAll();
    // Three parts, each a 4-byte little-endian length and its bytes: .shp, .shx, .dbf.
    const QString base = dir.filePath(QStringLiteral("TRACK00000000000000F1_TripRoute"));
    qsizetype at = 0;
    for (const char* ext : {".shp", ".shx", ".dbf"}) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
        const qsizetype n = at + 4 <= bytes.size() ? qsizetype(p[0] | (p[1] << 8) | (p[2] << 16) | (quint32(p[3]) << 24)) : 0;
        at = std::min(bytes.size(), at + 4);
        QFile f(base + QLatin1String(ext));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.mid(at, n));
        at = std::min(bytes.size(), at + n);
    }
    frame->addtripslayer(QStringLiteral("T"), base + QStringLiteral(".shp"), 77);
    ASSERT_EQ(frame->ftriplayers.count(QStringLiteral("T")), 1u);
    for (const auto* s : frame->ftriplayers[QStringLiteral("T")]->shapes())
        for (const auto& part : s->parts())
            for (const auto& pt : part)
                EXPECT_TRUE(std::isfinite(pt.x) && std::isfinite(pt.y));
    QFile log(faultfilename(QDate::currentDate()));
    const bool opened = log.open(QIODevice::ReadOnly);
    const QString text = opened ? QString::fromLatin1(log.readAll()) : QString();
    vo::paths::setRoot(heldroot);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(text.contains(QStringLiteral(" route points that are not numbers left out of ") + base + QStringLiteral(".shp")))
        << text.toStdString();
}
