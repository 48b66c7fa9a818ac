// The trip information box: the trip point nearest to a route line click with
// its recorded position, the display, and the box the map frame opens for the
// trip marker clicks.

#include "gis/maptripinfofrme.h"

#include "data/datasystem.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/strfunc_dates.h"
#include "foundation/universal.h"
#include "gis/mapfrme.h"
#include "platform/db/sqlitedb.h"
#include "platform/mapcanvas/shapefilelayer.h"
#include "platform/paths/apppaths.h"
#include "support/fakegmengine.h"
#include "support/qtwait.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using vo::mapcanvas::fieldkind;
using vo::mapcanvas::shapetype;

namespace {

constexpr std::uint32_t kasset = 77;
const afloatpoint kclick{28.0, -26.0};

// Degrees of latitude in a metre.
constexpr double kdegpermetre = 1.0 / 111195.0;

// One record of the trip point file. rtype 1 marks a route point, and pdate ties the record to the
// position table.
struct trippoint
{
    double metresnorth; // from the click
    int routeno;
    int rtype;
    std::uint32_t pdate;
};

// Builds a small trip in a temporary folder: a database with trips, positions and status, and a
// shape file with the route points. Each test fills the fields of a box and lets loadtripinfo join
// the two by time.
class TripInfoBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The root is moved to the temporary folder before the data system is created, so that it
        // does not start from the real one.
        vo::paths::setRoot(dir.path());
        heldprofile = userprofile;
        userprofile = &profile;
        ds = std::make_unique<Tdatasystem>();
        datasystem = ds.get();
        // Errors are swallowed here, so a test judges a failure by what loadtripinfo returns.
        ds->ferrorproc = [](const QString&, const std::exception*) {};
        ASSERT_NE(ds->systemdb, nullptr);
        ds->systemdb->setFileName(dir.filePath("system.db"));
        ds->systemdb->open();
        // The tables carry the prefix T1, the same text that make puts in ftripfilename. Both
        // trips run from 1000 to 2000, which is why the point dated 3000 falls outside.
        for (const char* sql :
             {"CREATE TABLE T1_maptrips (assetid INTEGER, UID INTEGER, stime INTEGER, etime INTEGER)",
              "CREATE TABLE T1_positions (assetid INTEGER, dateid INTEGER, validodometer INTEGER, odometer INTEGER,"
              " validhours INTEGER, hourmeter INTEGER, speed INTEGER, heading INTEGER, longitude REAL, latitude REAL,"
              " gleftright INTEGER, gfrontback INTEGER, gtopbottom INTEGER)",
              "CREATE TABLE T1_posstatus (assetid INTEGER, dateid INTEGER, statusbytes TEXT)",
              "INSERT INTO T1_maptrips VALUES (77, 5, 1000, 2000)", "INSERT INTO T1_maptrips VALUES (77, 7, 1000, 2000)"})
            ds->systemdb->execute(QLatin1String(sql));
        // Trip 5: two points at one place (the later wins), nearer ones that do
        // not count (outside the trip's time, another route, not a route point).
        // Trip 7: one point 40 m away and one 70 m away.
        writepoints({{20, 5, 1, 1100},
                     {20, 5, 1, 1200},
                     {5, 5, 1, 3000},
                     {5, 6, 1, 1150},
                     {5, 5, 2, 1150},
                     {40, 7, 1, 1300},
                     {70, 7, 1, 1400}});
        // The four positions differ only in their date, so the date alone shows which trip point
        // was chosen.
        for (std::uint32_t date : {1100u, 1200u, 1300u, 1400u}) {
            ds->systemdb->execute(QStringLiteral("INSERT INTO T1_positions VALUES (77, %1, 1, 5000, 0, 0, 100, 90,"
                                                 " 28.0, -26.0, 1, 2, 3)")
                                      .arg(date));
        }
        // Only 1200 has a status row, and its value ends in blanks on purpose.
        ds->systemdb->execute(QStringLiteral("INSERT INTO T1_posstatus VALUES (77, 1200, '03  ')"));
    }
    void TearDown() override
    {
        // The box and the window go while the data system and the profile they may use are still
        // there; the globals are put back after that.
        box.reset();
        parent.reset();
        datasystem = nullptr;
        ds.reset();
        userprofile = heldprofile;
        vo::paths::setRoot(QString());
    }
    // Writes the whole point file anew, so a second call leaves only the points given to it.
    void writepoints(const std::vector<trippoint>& points)
    {
        vo::mapcanvas::tshapefilelayer layer(dir.filePath("T1_TripRoutePts.shp"));
        layer.setdefaultshapetype(shapetype::point);
        layer.addfield({"RType", fieldkind::number, 4, 0});
        layer.addfield({"RouteNo", fieldkind::number, 10, 0});
        layer.addfield({"PDate", fieldkind::number, 10, 0});
        for (const trippoint& p : points) {
            auto* s = layer.createshape(shapetype::point);
            // Points are moved north only, so the distance from the click is just the metres
            // given, with no correction for the longitude.
            s->addpoint({kclick.x, kclick.y + p.metresnorth * kdegpermetre});
            s->setfield("RType", p.rtype);
            s->setfield("RouteNo", p.routeno);
            s->setfield("PDate", qint64(p.pdate));
        }
        layer.savedata();
    }
    // Each call frees the box of the call before, so a reference from an earlier call must not be
    // used any more. The fields set here are the click as the map frame would pass it on; the test
    // adds the trip and the tolerance.
    Tmaptripinfoframe& make(amapclickfuncs kind)
    {
        box = std::make_unique<Tmaptripinfoframe>(nullptr);
        box->finfoboxtype = kind;
        box->fassetid = kasset;
        box->ftripfilename = QStringLiteral("T1");
        box->fgisfolder = dir.path();
        box->fclicklocation = kclick;
        return *box;
    }

    // Declared first and so destroyed last, after the members that may still hold files in the
    // folder open.
    QTemporaryDir dir;
    auserprofileobject profile;
    auserprofileobject* heldprofile = nullptr;
    std::unique_ptr<Tdatasystem> ds;
    std::unique_ptr<Tmaptripinfoframe> box;
    std::unique_ptr<QWidget> parent;
};

} // namespace

// The point is sought in a square around the click that is at least 100 m wide, so it reaches 50 m
// each way. For trip 7 with 20 m, the point at 40 m is inside and the one at 70 m outside. Trip 5
// is found even with a tolerance of 0, because its points lie 20 m away.
TEST_F(TripInfoBox, RouteLineClickFindsTheNearestPointOfTheTrip)
{
    struct
    {
        std::int32_t trip;
        double tolerance;
        bool found;
        std::uint32_t time;
    } cases[] = {
        {5, 0, true, 1200},   // equal distance: the later point
        {7, 20, true, 1300},  // 20 m searches a 100 m square: 40 m away is inside
        {7, 100, true, 1300}, // the nearer of the two
        {9, 500, false, 0},   // no such trip
    };
    for (const auto& c : cases) {
        // Puts both values in one number to name the case in a failure: trip 7 with 20 gives 7020.
        SCOPED_TRACE(c.trip * 1000 + int(c.tolerance));
        Tmaptripinfoframe& b = make(mcftrippoly);
        b.fclickrefno = c.trip;
        b.fpixelmeters = c.tolerance;
        EXPECT_EQ(b.loadtripinfo(), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(b.fclicktime, c.time);
        EXPECT_TRUE(b.posrecord.posvalid);
        EXPECT_EQ(b.posrecord.posdate, c.time);
        EXPECT_EQ(b.posrecord.odo, 5000u);
        EXPECT_TRUE(b.posrecord.validodo);
        EXPECT_EQ(b.posrecord.gtopbottom, 3);
        // isHidden reads the label's own flag, so it works although the box is never shown.
        EXPECT_FALSE(b.view.activestatus->isHidden());
    }
    // The status bytes come without their trailing blanks.
    make(mcftrippoly).fclickrefno = 5;
    ASSERT_TRUE(box->loadtripinfo());
    EXPECT_EQ(box->posrecord.status, "03");

    // Only the 70 m point is left when the nearer one is moved out of reach:
    // 20 m of tolerance (a 100 m square) misses it, 200 m finds it.
    writepoints({{70, 7, 1, 1400}});
    for (double tolerance : {20.0, 200.0}) {
        Tmaptripinfoframe& b = make(mcftrippoly);
        b.fclickrefno = 7;
        b.fpixelmeters = tolerance;
        // True for 200 only: the smallest square stops at 50 m, short of the point at 70 m.
        EXPECT_EQ(b.loadtripinfo(), tolerance > 100) << tolerance;
    }
}

// Three ways to get no box: the point file is not there, the file name is not fit to be part of a
// table name, and the click was on a marker that has no information.
TEST_F(TripInfoBox, MissingFilesAndTablesShowNothing)
{
    Tmaptripinfoframe& b = make(mcftrippoly);
    b.fclickrefno = 5;
    b.fgisfolder = dir.filePath("elsewhere");
    EXPECT_FALSE(b.loadtripinfo()); // no trip point file: logged, no box
    make(mcftrippoly).ftripfilename = QStringLiteral("T1; DROP TABLE T1_maptrips");
    box->fclickrefno = 5;
    EXPECT_FALSE(box->loadtripinfo());
    // The file name becomes the start of the table names, so this shows that the text after its
    // semicolon was not run as a statement.
    EXPECT_TRUE(ds->systemdb->tableExists("T1_maptrips"));
    // A trip or stop marker shows nothing.
    make(mcftripmarker).fclicktype = 1;
    EXPECT_FALSE(box->loadtripinfo());
}

// The speed is stored in km/h: 100 stays 100 in metric and becomes 100 x 0.621 = 62 mph in
// imperial. Without a status the speed is hidden, whatever its value.
TEST_F(TripInfoBox, PositionDisplay)
{
    struct
    {
        const char* status;
        std::uint8_t unit;
        const char* speed; // null: hidden
    } cases[] = {{"03", mfimperial, "62 mph"}, {"03", mfmetric, "100 km/h"}, {"", mfmetric, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Tmaptripinfoframe& b = make(mcftripposition);
        b.fmeasureformat = ameasureformat(c.unit);
        // Puts the coordinates themselves in the place text, so the label shows that longitude and
        // latitude arrive in that order.
        b.fdescribe = [](double lng, double lat) { return QStringLiteral("At %1 %2").arg(lng).arg(lat); };
        b.posrecord.assetid = kasset;
        b.posrecord.posvalid = true;
        b.posrecord.posdate = date2int(GMTNow());
        b.posrecord.speed = 100;
        b.posrecord.status = QLatin1String(c.status);
        b.posrecord.longitude = 28.5;
        b.posrecord.latitude = -26.5;
        ASSERT_TRUE(b.loadtripinfo());
        EXPECT_FALSE(b.view.timelabel->text().isEmpty());
        EXPECT_TRUE(b.view.descriptionlabel->text().endsWith("At 28.5 -26.5"));
        if (c.speed) {
            EXPECT_FALSE(b.view.speedlabel->isHidden());
            EXPECT_EQ(b.view.speedlabel->text(), QLatin1String(c.speed));
        } else {
            EXPECT_TRUE(b.view.speedlabel->isHidden());
            EXPECT_EQ(b.view.statuslabel->text(), "Unknown");
            for (QLabel* f : {b.view.sdflag, b.view.hddflag, b.view.videoflag, b.view.batteryflag, b.view.gpsunlockflag})
                EXPECT_TRUE(f->isHidden());
        }
    }
    // Another asset's position clears the display.
    make(mcftripposition).posrecord.assetid = kasset + 1;
    // The position is marked valid, so only the different asset can be the reason for the cleared
    // display.
    box->posrecord.posvalid = true;
    box->populatepositioninfo();
    EXPECT_TRUE(box->view.activestatus->isHidden());
    EXPECT_EQ(box->flasttimereceived, 0u);
}

TEST_F(TripInfoBox, MapFrameOpensTheBoxForTripClicks)
{
    fakegmfactory fakes;
    parent = std::make_unique<QWidget>();
    parent->resize(800, 600);
    auto* frame = new Tmapframe(parent.get(), false);
    frame->resize(800, 600);
    QPoint cursor;
    // Replaces the real mouse position, since the frame places the box by the cursor and not by
    // the click's data.
    frame->fcursorpos = [&] { return cursor; };
    parent->show();
    frame->mappager->setCurrentIndex(mftgm);
    ASSERT_NE(fakes.last(), nullptr);
    fakes.last()->fzoomlevel = 16; // a few metres a pixel: the 100 m square
    // Gives the box only when the container is visible and holds exactly one, so a box left over
    // from an earlier click would also show up as a failure.
    const auto shown = [frame]() -> Tmaptripinfoframe* {
        const auto boxes = frame->mapinfocontainer->findChildren<Tmaptripinfoframe*>(Qt::FindDirectChildrenOnly);
        return frame->mapinfocontainer->isVisible() && boxes.size() == 1 ? boxes[0] : nullptr;
    };
    // ct tells what was clicked and fb carries its details, for a route line the trip number,
    // longitude and latitude. The box is opened by a timer after the click, so the result may be
    // read only once that timer has stopped.
    const auto click = [&](const QString& data) {
        frame->onmapmarkerclick(data);
        VO_TRY_VERIFY(!frame->delayinfobox->isActive());
    };
    // A cursor position is in screen coordinates, so the point in the panel is converted first.
    cursor = frame->mappanel->mapToGlobal(QPoint(400, 300));

    // No trip layer yet: nothing opens.
    click(QStringLiteral("<ct>35</ct><fb>5;28.0;-26.0</fb>"));
    EXPECT_EQ(shown(), nullptr);

    {
        vo::mapcanvas::tshapefilelayer lines(dir.filePath("T1_Trips.shp"));
        lines.setdefaultshapetype(shapetype::arc);
        lines.addfield({"tripno", fieldkind::number, 10, 0});
        auto* line = lines.createshape(shapetype::arc);
        line->addpoint({kclick.x, kclick.y});
        line->addpoint({kclick.x + 0.01, kclick.y});
        // The line carries the trip number that the click sends as its reference.
        line->setfield("tripno", 5);
        lines.savedata();
    }
    // The click before had neither a trip layer nor an active trip file; the same click is now
    // sent again with both in place.
    frame->addtripslayer("T1", dir.filePath("T1_Trips.shp"), kasset);
    frame->setactivetripfile("T1");
    click(QStringLiteral("<ct>35</ct><fb>5;28.0;-26.0</fb>"));
    Tmaptripinfoframe* b = shown();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->fassetid, kasset);
    EXPECT_EQ(b->factivemap.data(), parent.get());
    EXPECT_EQ(b->fclickrefno, 5);
    EXPECT_DOUBLE_EQ(b->fclicklocation.y, -26.0);
    // The folder comes from the path of the layer's file. Comparing as QDir ignores differences in
    // how the path is written.
    EXPECT_EQ(QDir(b->fgisfolder), QDir(dir.path()));
    EXPECT_GT(b->fpixelmeters, 0);
    // Trip 5 has two points at equal distance, and the later one wins here too.
    EXPECT_EQ(b->fclicktime, 1200u);
    EXPECT_EQ(b->fcontrolcontainer.data(), frame->mapinfocontainer);
    // Above the click.
    EXPECT_EQ(frame->mappanel->mapFrom(frame, frame->mapinfocontainer->pos()), QPoint(400, 300 - b->height()));

    // Closing the container frees the box.
    QPointer<Tmaptripinfoframe> gone(b);
    frame->mapinfocontainer->hide();
    VO_TRY_VERIFY(!gone);

    // A click far from the trip, a reference that is no number, a marker index
    // outside the list and a trip marker open nothing.
    frame->ftripmarkerlist.push_back({0, kasset, 5, 1, kclick});
    for (const char* data : {"<ct>35</ct><fb>5;29.0;-26.0</fb>", "<ct>35</ct><fb>x;28.0;-26.0</fb>",
                             "<ct>36</ct><fb>3</fb>", "<ct>36</ct><fb>-1</fb>",
                             "<ct>36</ct><fb>0</fb>"}) {
        click(QLatin1String(data));
        EXPECT_EQ(shown(), nullptr) << data;
    }

    // The trip position marker shows the track position the frame holds.
    auipositionrecord track;
    track.assetid = kasset;
    track.posvalid = true;
    track.posdate = 1300;
    // The frame has to hold the position before the click, because the click's data brings no
    // position of its own. The date 1300 then shows that the box got this record.
    frame->setpositiondatarecord(track, titmovement);
    click(QStringLiteral("<ct>37</ct><fb>1</fb>"));
    b = shown();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->finfoboxtype, mcftripposition);
    EXPECT_EQ(b->posrecord.posdate, 1300u);
}
