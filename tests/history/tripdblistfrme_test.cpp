// The trip grids: their texts, their queries, what a chosen position does on
// the map, the video periods of a row and the stored-video and jump paths.

#include "data/globals.h"
#include "data/unitfunc.h"
#include "foundation/flyingcontainer.h"
#include "history/movementfixture.h"
#include "history/tripdblistfrme.h"
#include "history/tripdbfunc.h"
#include "history/tripfakes.h"
#include "support/qtwait.h"
#include "tracking/assetvideobuttons.h"
#include "video/recorded/videopickfrme.h"

#include <QLabel>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace {

// The id is also written out as 5 in the raw INSERT and in the expected download text below, so
// those must change with it.
constexpr std::uint32_t kgridasset = 5;

// Expected time for a video request. The shift is made on the GMT value in days, 30 seconds being
// 30/86400, and the change to local time comes last. Replay expectations pass false for local,
// download expectations true.
std::uint32_t shifted(std::uint32_t packedgmt, int seconds, bool local)
{
    TDateTime t = int2date(packedgmt) + seconds / 86400.0;
    return date2int(local ? GetLocalTime(t) : t);
}

// Holds one trip, UID 1, from 08:00 to 09:00 local time and what a grid needs around it. The grids
// keep a plain pointer to the map here, so they live as locals of the tests and go before the
// fixture's members do.
struct tripgrid : ::testing::Test
{
    amovementzone zone{"Europe/Berlin"};
    amovementpackage pkg;
    auserprofileobject profile;
    recordingwindow window;
    fakevideoparts parts;
    arecordingmovementmap map;
    const QDate day{2026, 6, 10};
    std::uint32_t tstart = 0, tend = 0;

    void SetUp() override
    {
        userprofile = &profile;
        setmainformservices(&window);
        setmainformlaunchers(&window);
        tstart = packedat(day, QTime(8, 0));
        tend = packedat(day, QTime(9, 0));
        pkg.addtrip(1, kgridasset, tstart, tend, {28, -26}, {28.2, -26.1});
        // The status table starts empty; a test that wants a status text inserts its own row.
        pkg.exec(tripdbfunc::posstatuscreatesql(pkg.prefix));
    }
    // The globals outlive the fixture, so they are cleared before the members they point to are
    // destroyed.
    void TearDown() override
    {
        setmainformservices(nullptr);
        setmainformlaunchers(nullptr);
        userprofile = nullptr;
    }
    // Makes a grid that is laid out but not yet filled: the test calls activatedisplay itself and
    // checks its result, which is false when there are no rows. The uid picks the trip, and one
    // that is not in the package, such as 99, gives the not-found case.
    std::unique_ptr<Ttripdblistframe> grid(zqdblistframetype type, amovementobjtypes item = motstarttrip, int uid = 1,
                                           adevicetype devtype = dtnoncomms)
    {
        auto g = std::make_unique<Ttripdblistframe>(nullptr);
        // The device type goes in before the frame type because the set of columns depends on
        // both.
        g->fdevtype = devtype;
        g->setframetype(type);
        g->ftripfileid = pkg.prefix;
        g->fassetid = kgridasset;
        g->fUID = uid;
        g->fmovementtype = item;
        g->fmap = &map;
        g->fassetdetails.valid = true;
        g->fassetdetails.assetid = kgridasset;
        g->fassetdetails.assetname = QStringLiteral("Demo Vehicle 03");
        g->fassetdetails.videodevice = 901;
        g->fassetdetails.videodevtype = dtvelmoramdvr;
        g->resize(500, 300);
        // With this attribute show() still lays the widget out, so column widths and cell
        // rectangles are real, but no window appears on the screen.
        g->setAttribute(Qt::WA_DontShowOnScreen);
        g->show();
        return g;
    }
    // Reads a cell as the user sees it. Rows count from 0. A field the grid lacks has column -1,
    // which makes the index invalid and the text empty, so an expected empty text does not prove
    // that the column exists.
    QString text(Ttripdblistframe& g, int row, const char* field)
    {
        return g.datagrid->model()->index(row, g.columnof(QLatin1String(field))).data().toString();
    }
};

} // namespace

TEST(tripgridtexts, GForceAndSpeed)
{
    // The stored value is a magnitude in hundredths with 32768 added for the positive direction:
    // 32868 - 32768 = 100 gives 1.00, while 100 without that bit gives -1.00.
    EXPECT_EQ(tripgridtext::gforce(32868), QStringLiteral("1.00"));
    EXPECT_EQ(tripgridtext::gforce(100), QStringLiteral("-1.00"));
    EXPECT_EQ(tripgridtext::gforce(0), QStringLiteral("0.00"));
    EXPECT_EQ(tripgridtext::gforce(32768 + 1234), QStringLiteral("12.34"));
    EXPECT_EQ(tripgridtext::speed(100, mfmetric), QStringLiteral("100 km/h"));
    EXPECT_EQ(tripgridtext::speed(100, mfimperial), QStringLiteral("62 mph"));
}

TEST_F(tripgrid, ColumnsFollowTheGridAndTheTrackingDevice)
{
    // A device without force sensors in its columns answers -1 for them; the recorder type adds
    // three columns at the end, the last at index 7.
    auto plain = grid(dblfpositions, motstarttrip, 1, adevicetype(2));
    EXPECT_EQ(plain->columnof(QStringLiteral("gleftright")), -1);
    auto recorder = grid(dblfpositions, motstarttrip, 1, dtvelmoraR7410);
    EXPECT_EQ(recorder->columnof(QStringLiteral("gtopbottom")), 7);
    QStringList captions;
    for (int c = 0; c < recorder->datagrid->model()->columnCount(); ++c)
        captions << recorder->datagrid->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(captions, (QStringList{"", "Time", "Status", " ", "Speed", "L-R", "F-B", "T-B"}));
    EXPECT_EQ(recorder->datagrid->columnWidth(3), 80);
}

TEST_F(tripgrid, StopsOfATripAndTheGridsWithoutRows)
{
    pkg.addstop(1, kgridasset, tstart + 600, tstart + 920, 1, {28.1, -26.05}, QStringLiteral("Main Rd  "));
    // The stored video runs from 500 to 700 seconds after the trip's start and the stop from 600
    // to 920, so they share only the stop's first 100 seconds.
    pkg.addvideoref(kgridasset, 44, tstart + 500, tstart + 700);
    auto stops = grid(dblfstationary);
    ASSERT_TRUE(stops->activatedisplay());
    EXPECT_EQ(text(*stops, 0, "stime"), QStringLiteral("08:10:00"));
    // The etime column shows the length of the stop, not its end: 920 - 600 = 320 seconds, or 5
    // min 20 sec.
    EXPECT_EQ(text(*stops, 0, "etime"), QStringLiteral("5 min 20 sec"));
    EXPECT_EQ(text(*stops, 0, "locationdesc"), QStringLiteral("Main Rd"));
    EXPECT_EQ(stops->datagridCalcImageIndex(0, 1), 31);
    EXPECT_EQ(stops->datepanel->text(), QStringLiteral("Wed 10 Jun 2026"));
    EXPECT_TRUE(stops->avplaybtn->isEnabled());

    // Two ways to stay empty: trip 2 has no stops, so its query finds nothing, while the parked
    // item and the events grid leave the query without any SQL.
    auto nostops = grid(dblfstationary, motstarttrip, 2);
    EXPECT_FALSE(nostops->activatedisplay());
    auto parked = grid(dblfstationary, motparked);
    EXPECT_FALSE(parked->activatedisplay());
    EXPECT_EQ(parked->dbq->sql(), QString());
    auto events = grid(dblfevents);
    EXPECT_FALSE(events->activatedisplay());
    EXPECT_EQ(events->dbq->sql(), QString());
}

// A trip that is not there: the grid reads 0..0, stays empty and puts the
// marker at its default place in the colour of the item's kind.
TEST_F(tripgrid, ATripNotFoundMovesTheMarkerToTheDefaultLocation)
{
    const std::pair<amovementobjtypes, const char*> kinds[] = {
        {motstarttrip, "01"}, {motstationary, "04"}, {motendtrip, "02"}, {motparked, "05"}};
    for (const auto& [kind, code] : kinds) {
        SCOPED_TRACE(code);
        auto g = grid(dblfpositions, kind, 99);
        g->fdefaultlocation = {27.5, -25.5};
        // The four grids share one map, so the calls of the round before are dropped. The
        // comparison below is with the whole list and therefore also fails on a second marker
        // call.
        map.calls.clear();
        EXPECT_FALSE(g->activatedisplay());
        EXPECT_TRUE(g->dbq->sql().endsWith(QStringLiteral("a.dateid>=0 AND a.dateid<=0")));
        EXPECT_EQ(map.calls, QStringList{QStringLiteral("marker 27.5 -25.5 0")});
        EXPECT_EQ(map.lastcolour, std::uint32_t(extractstatusvalues(QLatin1String(code), true, false).activecolour));
    }
}

TEST_F(tripgrid, AChosenPositionMovesTheMarkerAndTheStatusColumnWidens)
{
    const QString moving = buildstatuscodestring(adevicetype(2), 1, 1, QString(), 40, true);
    pkg.addposition(kgridasset, 9, tstart + 60, 0, 100);
    pkg.addposition(kgridasset, 9, tstart + 120, 0, 50);
    // A status belongs to a position by asset and time, so this row reaches the first position
    // only.
    pkg.exec("INSERT INTO " + pkg.table("posstatus") + " VALUES (5," + QString::number(tstart + 60) + ",'" + moving + "')");
    // Without a WHERE clause both positions get the same forces, 1.00 to one side and -1.00 front
    // to back.
    pkg.exec("UPDATE " + pkg.table("positions") + " SET gleftright=32868, gfrontback=100");
    auto g = grid(dblfpositions, motstarttrip, 1, dtvelmoramdvr);
    ASSERT_TRUE(g->activatedisplay());
    ASSERT_EQ(g->rowcount(), 2);
    EXPECT_EQ(text(*g, 0, "xpostime"), QStringLiteral("08:01:00"));
    EXPECT_EQ(text(*g, 0, "xspeed"), QStringLiteral("100 km/h"));
    EXPECT_EQ(text(*g, 0, "gleftright"), QStringLiteral("1.00"));
    EXPECT_EQ(text(*g, 0, "gfrontback"), QStringLiteral("-1.00"));
    EXPECT_EQ(text(*g, 0, "xposstatus"), extractstatusvalues(moving, true, false).activestatus);
    // The arguments are the column and a row counted from 1, unlike text() above: row 1 here is
    // row 0 there.
    EXPECT_TRUE(g->datagridPaintColumnCell(2, 1).isValid());
    // Without a stored status the position reads no status.
    EXPECT_EQ(text(*g, 1, "xposstatus"), QString());
    EXPECT_FALSE(g->datagridPaintColumnCell(2, 2).isValid());

    g->selectrow(1);
    // The map hears of the selection through the event loop, so the test waits for the call before
    // it looks at the recorded values.
    VO_TRY_VERIFY(map.calls.contains(QStringLiteral("track %1").arg(tstart + 120)));
    EXPECT_EQ(map.lastrecord.speed, 50);
    EXPECT_TRUE(map.lastrecord.posvalid);
    EXPECT_EQ(map.lastmarker.x, 28.1);

    const QModelIndex extra = g->datagrid->model()->index(0, g->columnof(QStringLiteral("xposextstatus")));
    // Double clicks on the extended status column switch it between 80 and 160 pixels.
    g->datagridDblClick(extra);
    EXPECT_EQ(g->datagrid->columnWidth(extra.column()), 160);
    g->datagridDblClick(extra);
    EXPECT_EQ(g->datagrid->columnWidth(extra.column()), 80);
}

TEST_F(tripgrid, VideoPeriodsOfARow)
{
    const std::uint32_t at = tstart + 60;
    pkg.addposition(kgridasset, 9, at, 0);
    auto g = grid(dblfpositions);
    ASSERT_TRUE(g->activatedisplay());
    // The clock is held still, so the presses below happen at the same instant and the result does
    // not depend on how fast the test runs.
    auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    g->fvideo->fclock = [&now] { return now; };

    g->avreplaybtn->click();
    ASSERT_NE(parts.last, nullptr);
    parts.last->click(2);
    VO_TRY_COMPARE(window.videos.size(), std::size_t(1));
    // A position at 08:01:00 local time, 06:01:00 GMT, replays from 06:00:30 to 06:05:30 GMT: 30
    // seconds before it and 270 after.
    EXPECT_EQ(window.lastreplay, std::make_pair(shifted(at, -30, false), shifted(at, 270, false)));
    EXPECT_EQ(window.videos[0]->calls, (QStringList{QStringLiteral("type 4"), QStringLiteral("start")}));

    // A download press at once after the picker closed with nothing chosen opens it again.
    g->avdownloadbtn->click();
    const int made = parts.made;
    g->fvideo->selectcontainer()->closecontainer();
    g->avdownloadbtn->click();
    EXPECT_EQ(parts.made, made + 1);
    // This time a channel is chosen before the picker closes, so the next press sends the download
    // instead of opening the picker again.
    parts.last->click(1);
    g->fvideo->selectcontainer()->closecontainer();
    window.calls.clear();
    g->avdownloadbtn->click();
    // Downloads are asked for in local time and for a shorter period than a replay: 30 seconds
    // before the position and 90 after, here 08:00:30 to 08:02:30.
    EXPECT_EQ(window.calls, QStringList{QStringLiteral("download 5 11 %1 %2 1")
                                            .arg(shifted(at, -30, true))
                                            .arg(shifted(at, 90, true))});

    // A stop replays and downloads from its start to its end.
    pkg.addstop(1, kgridasset, tstart + 600, tstart + 920, 1, {28.1, -26.05});
    auto stops = grid(dblfstationary);
    ASSERT_TRUE(stops->activatedisplay());
    stops->avreplaybtn->click();
    parts.last->click(1);
    VO_TRY_COMPARE(window.videos.size(), std::size_t(2));
    EXPECT_EQ(window.lastreplay, std::make_pair(tstart + 600, tstart + 920));
}

TEST_F(tripgrid, ADoubleClickedStopSelectsItsFirstPositionAndZooms)
{
    pkg.addstop(1, kgridasset, tstart + 600, tstart + 920, 1, {28.1, -26.05});
    // The stop starts at 600, with 590 and 610 equally near. The jump must take 610, the first
    // position inside the stop, and not the one just before it.
    for (int s : {0, 590, 610, 700})
        pkg.addposition(kgridasset, 9, tstart + s, 0);
    auto stops = grid(dblfstationary);
    auto positions = grid(dblfpositions);
    // The stops grid does not know the positions grid; it hands the jump over as text through this
    // callback, which the test wires up between the two.
    stops->fjumptopositionproc = [&](const QString& work) { positions->externaljumptoposition(work); };
    ASSERT_TRUE(stops->activatedisplay());
    ASSERT_TRUE(positions->activatedisplay());
    // Filling the grids may already have moved the marker, so the record starts afresh before the
    // double click.
    map.calls.clear();
    stops->datagridCellDblClick(stops->datagrid->model()->index(0, 1), QPoint());
    EXPECT_EQ(positions->getselecttime(), tstart + 610);
    // The zoom goes to latitude -26.1, not to the stop's own -26.05, so the target is not the
    // point stored with the stop.
    EXPECT_TRUE(map.calls.contains(QStringLiteral("zoom 28.1 -26.1 2000")));
}

TEST_F(tripgrid, TheCameraCellOpensThePickerOfThePosition)
{
    const std::uint32_t at = tstart + 60;
    pkg.addposition(kgridasset, 9, at, 0);
    pkg.addvideoref(kgridasset, 44, tstart, tend);
    auto g = grid(dblfpositions);
    // Without the delay the picker comes as soon as the event loop runs, and the wait below stays
    // short.
    g->fpickerdelay = 0;
    ASSERT_TRUE(g->activatedisplay());
    g->datagridCellDblClick(g->datagrid->model()->index(0, 0), QPoint(900, 400));
    VO_TRY_VERIFY(g->fpicker != nullptr);
    EXPECT_EQ(g->fpicker->requestrecord().tableref, pkg.prefix);
    // A position is a single moment, so the request starts and ends at the same time, although the
    // stored video covers the whole trip.
    EXPECT_EQ(g->fpicker->requestrecord().starttime, at);
    EXPECT_EQ(g->fpicker->requestrecord().endtime, at);
    EXPECT_TRUE(g->fpicker->objectName().startsWith(QStringLiteral("POP")));
}

// The grid's channel selector opens just below its button, its left edge at
// the button's.
TEST_F(tripgrid, TheChannelSelectorOpensBelowTheReplayButton)
{
    pkg.addposition(kgridasset, 9, tstart + 60, 0);
    auto g = grid(dblfpositions);
    ASSERT_TRUE(g->activatedisplay());
    g->resize(500, 400);
    g->setAttribute(Qt::WA_DontShowOnScreen);
    g->show();
    QTest::mouseClick(g->avreplaybtn, Qt::LeftButton);
    tflyingcontainer* c = g->fvideo->selectcontainer();
    ASSERT_NE(c, nullptr);
    VO_TRY_VERIFY(c->isVisible());
    const QPoint button = g->avreplaybtn->mapToGlobal(QPoint(0, 0));
    // A top-level window's pos() is already in screen coordinates, while a child's is relative to
    // its parent and has to be mapped before the two points can be compared.
    const QPoint selector = c->isWindow() ? c->pos() : c->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(selector, button + QPoint(0, g->avreplaybtn->height()));
}

// Times and speeds fit their columns in this font; any other text that does
// not fit is cut on one line and read whole in the cell's tooltip.
TEST_F(tripgrid, TimesAndSpeedsFitTheirColumnsAndCutTextsKeepTheirTooltip)
{
    pkg.addposition(kgridasset, 9, tstart + 60, 0, 188);
    // The lengths are chosen to be hard on the columns: a stop of 3 hours, 59 minutes and 59
    // seconds and a long street name here, a three-digit speed above.
    pkg.addstop(1, kgridasset, tstart + 600, tstart + 600 + 3 * 3600 + 59 * 60 + 59, 1, {28.1, -26.05},
                QStringLiteral("Harbour Road near the Old Station Buildings"));
    auto positions = grid(dblfpositions, motstarttrip, 1, dtvelmoramdvr);
    ASSERT_TRUE(positions->activatedisplay());
    auto stops = grid(dblfstationary);
    ASSERT_TRUE(stops->activatedisplay());
    struct acell {
        Ttripdblistframe* g;
        const char* field;
        // False does not demand that the text is cut, as that depends on the font; it only lets it
        // be cut, provided the tooltip then has the whole text.
        bool fits;  // must show its whole text
    };
    const acell cells[] = {{positions.get(), "xpostime", true}, {positions.get(), "xspeed", true},
                           {stops.get(), "stime", true},        {stops.get(), "etime", false},
                           {stops.get(), "locationdesc", false}};
    for (const acell& c : cells) {
        SCOPED_TRACE(c.field);
        QTableView* view = c.g->datagrid;
        // With word wrap off a text stays on one line, which is what makes comparing its advance
        // with the cell's width meaningful.
        EXPECT_FALSE(view->wordWrap());
        const QModelIndex at = view->model()->index(0, c.g->columnof(QLatin1String(c.field)));
        const QString shown = at.data().toString();
        ASSERT_FALSE(shown.isEmpty());
        // Qt's common style insets item text by the focus frame margin plus one pixel on either
        // side, so the usable room is the cell's width less twice this.
        const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const int room = view->visualRect(at).width() - 2 * margin;
        const bool fits = view->fontMetrics().horizontalAdvance(shown) <= room;
        if (c.fits)
            EXPECT_TRUE(fits) << shown.toStdString() << " in " << room;
        if (!fits)
            EXPECT_EQ(at.data(Qt::ToolTipRole).toString(), shown);
    }
    // The design widths stay where the text needs no more.
    EXPECT_EQ(stops->datagrid->columnWidth(stops->columnof(QStringLiteral("etime"))), 80);
}
