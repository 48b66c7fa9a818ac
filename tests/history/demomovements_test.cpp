/*
 * Checks the movement packages of the demo hub from their making to their display. One test asks
 * the running hub program for a package over a logged-on connection; the others call the fleet,
 * history and stored video classes directly with a fixed time and seed. In each case the package
 * is extracted into the tables of a local test package, where SQL checks its rules, and two tests
 * then open it in the movement panel. The request's prefix ties the steps together, since
 * extraction, table lookups and panel must all use the same one.
 */
#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "demohub/demofleet.h"
#include "demohub/movementhistory.h"
#include "demohub/storedvideoservice.h"
#include "data/globals.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "history/mapmovementfrm.h"
#include "history/movementfixture.h"
#include "history/tripdblistfrme.h"
#include "history/tripfakes.h"
#include "history/tripsingleviewfrm.h"
#include "history/tripdbfunc.h"
#include "history/tripsummarydisplayfrm.h"
#include "gis/mapfrme.h"
#include "gis/maptripinfofrme.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mapviewer.h"
#include "tracking/maptrackfrme.h"
#include "shell/mainfrm.h"
#include "support/demohubprocess.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <QFile>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <mutex>

namespace {

// Collects the replies of one queue. The lock lets the engine's callbacks add texts while the test
// thread searches them.
struct ademoreplies
{
    std::mutex lock;
    QStringList texts;
    void add(const QString& t)
    {
        std::lock_guard g(lock);
        texts << t;
    }
    // Returns a copy of the first reply that starts with the id. An empty string means that none
    // has arrived yet, which is what the polling loops test for.
    QString withid(const QString& id)
    {
        std::lock_guard g(lock);
        for (const QString& t : std::as_const(texts))
            if (t.startsWith(id))
                return t;
        return QString();
    }
};

// Words a place from the longitude alone, so no map files are needed: x = 18.45 gives "Near
// 18.450". The text is never empty, so a described row can be told from one still waiting.
class ademodescriber : public amovementdescriber
{
public:
    void addvalidmaplist(const QString&) override {}
    QString describe(const afloatpoint& p, const QString&, std::uint32_t) override
    {
        return QStringLiteral("Near ") + QString::number(p.x, 'f', 3);
    }
};

// The shipped hub program drives its fleet through the last day; a movement
// request for one vehicle is acknowledged, its result names a package on the
// side server, and the package opened in the panel lists several trips, each
// with a place.
TEST(DemoMovements, RequestIsAnsweredWithAPackageThePanelLists)
{
    // The prefix given here is replaced once the requested package has been extracted. The object
    // is declared first and so destroyed last, after the panel that reads from its folder.
    amovementpackage pkg(QStringLiteral("TRACKUNUSED"));
    tdemohubprocess hub;
    ASSERT_TRUE(hub.start(QStringLiteral(VO_DEMOHUB_PATH),
                          {QStringLiteral("--fleet-size"), QStringLiteral("3"), QStringLiteral("--interval-ms"),
                           QStringLiteral("100000"), QStringLiteral("--seed"), QStringLiteral("7")}))
        << hub.process.readAllStandardError().toStdString();
    auto engine = startdemologon(hub.port, QStringLiteral("demo"), QStringLiteral("demo"));
    ASSERT_NE(engine, nullptr);
    VO_TRY_VERIFY_WITH_TIMEOUT(engine->CommsActive(), 10000);
    ademoreplies general, notify;
    // The acknowledgement comes back on GENERAL, while the result goes to the queue named in the
    // payload's nqueue tag. Both must therefore be registered before the request is sent.
    zqClientRequestObject* obj =
        engine->addRequestObject(QStringLiteral("GENERAL"), [&](const QString& t) { general.add(t); }, {}, {});
    engine->addRequestObject(QStringLiteral("NOTIFYCTRL"), [&](const QString& t) { notify.add(t); }, {}, {});
    ASSERT_NE(obj, nullptr);

    const std::uint32_t end = date2int(GMTNow());
    // Times are counted in days, so subtracting 1.0 asks for the last 24 hours.
    const std::uint32_t start = date2int(GMTNow() - 1.0);
    // The same prefix is sent as PFN, expected in the extracted file names and later given to the
    // panel; a difference between them would leave the panel without tables.
    const QString prefix = QStringLiteral("TRACK00000000000000C3");
    QString payload = addxmltag(QString(), QStringLiteral("reqid"), QStringLiteral("00000000000000C3"));
    payload = addxmltag(payload, QStringLiteral("nqueue"), QStringLiteral("NOTIFYCTRL"));
    payload = addxmltag(payload, QStringLiteral("PFN"), prefix);
    payload = addxmltag(payload, QStringLiteral("startdate"), QString::number(start));
    payload = addxmltag(payload, QStringLiteral("enddate"), QString::number(end));
    payload = addxmltag(payload, QStringLiteral("reqdate"), QStringLiteral("False"));
    payload = addxmltag(payload, QStringLiteral("assets"), QStringLiteral("<A0>102</A0>"));
    ASSERT_TRUE(obj->sendmessage(
        builddatarequest(ccmaprequest, QStringLiteral("MOVEMENTDATA"), QStringLiteral("*PACKED*") + packagemsg(payload)),
        true, 60000, true, 0));
    VO_TRY_VERIFY_WITH_TIMEOUT(!general.withid(packmsgid(crcmdok)).isEmpty(), 10000);
    VO_TRY_VERIFY_WITH_TIMEOUT(!notify.withid(packmsgid(crrequestresult)).isEmpty(), 20000);
    // Tags B and C of the result identify the package on the side server and are passed on
    // unchanged to fetch it.
    const QString result = notify.withid(packmsgid(crrequestresult));
    EXPECT_EQ(getxmltag(result, QStringLiteral("reqid")), QStringLiteral("00000000000000C3"));

    QByteArray package;
    ASSERT_TRUE(engine->retrievestreamfile(getxmltag(result, QStringLiteral("B")), getxmltag(result, QStringLiteral("C")),
                                           package, QStringLiteral("DOWNLOAD"), 20000));
    QString extracterror, info;
    // Fills the tables, unpacks files such as the route shapes into the folder, and hands back the
    // package's info text. Failure is told through the error text, so an empty one means success.
    pkg.ds.extractdbpackage(package, extracterror, false, QString(), true, true, pkg.tmpfolder, info);
    ASSERT_TRUE(extracterror.isEmpty()) << extracterror.toStdString();
    EXPECT_TRUE(QFile::exists(pkg.tmpfolder + '/' + prefix + "_TripRoute.shp"));
    // The info is nested: MAPINFO holds one tag per vehicle id, and the value checked is tag 3
    // inside the tag of vehicle 102.
    const QString mapinfo = getxmltag(getxmltag(info, QStringLiteral("MAPINFO")), QStringLiteral("102"));
    EXPECT_EQ(getxmltag(mapinfo, 3), QStringLiteral("1001"));
    pkg.prefix = prefix;
    const int trips = pkg.value("SELECT COUNT(*) FROM " + pkg.table("maptrips")).toInt();
    EXPECT_GE(trips, 3);
    // Each trip has two summary rows, of types 0 and 2, so 3 trips give 6 rows. Type 1 rows belong
    // to stops and are left out of the count.
    EXPECT_EQ(pkg.value("SELECT COUNT(*) FROM " + pkg.table("mapmovesummary") + " WHERE tripobjtype IN (0,2)").toInt(),
              2 * trips);
    // Numbers ascend with time across trips and periods.
    EXPECT_EQ(pkg.value("SELECT COUNT(*) FROM (SELECT UID,stime FROM " + pkg.table("maptrips") + " UNION ALL SELECT UID,stime FROM "
                        + pkg.table("mapstationary") + ") a, (SELECT UID,stime FROM " + pkg.table("maptrips")
                        + " UNION ALL SELECT UID,stime FROM " + pkg.table("mapstationary")
                        + ") b WHERE a.UID<b.UID AND a.stime>b.stime"),
              QStringLiteral("0"));

    // The movements map on its local page (no web map here).
    Tmaptrackframe live(nullptr);
    live.resize(800, 600);
    // The widget counts as visible and is laid out without appearing on the screen, which the
    // drawing and the visibility checks below rely on.
    live.setAttribute(Qt::WA_DontShowOnScreen);
    live.show();
    // The adapter works on the live frame and the panel works on the adapter. Declared in this
    // order, they are destroyed from the panel backwards, so none outlives what it points to.
    const std::unique_ptr<amovementmap> map = maptrackmovementmap(&live);
    Tmapmovementframe panel(nullptr);
    panel.setmovementmap(map.get());
    panel.workers().describerfactory = [] { return std::make_unique<ademodescriber>(); };
    panel.ftmpfolder = pkg.tmpfolder;
    panel.resize(500, 482);
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    panel.show();
    // Folder, table prefix, vehicles and period all have to be set before activatedisplay, which
    // fills the list from them; the trip count is read straight after it.
    panel.settablenames(prefix);
    panel.setassets(QStringLiteral("<A0>102</A0>"));
    panel.hstartdate = start;
    panel.henddate = end;
    panel.settrackdates(false);
    panel.hmapinfo = getxmltag(info, QStringLiteral("MAPINFO"));
    panel.activatedisplay(false);
    EXPECT_EQ(panel.visibletrips.Count(), trips);
    const auto located = [&] {
        int n = 0;
        // The conditional binds more loosely than the && before it, so a row adds 1 only when it
        // is a trip row and also has a start location.
        for (Ttripsummarydisplayframe* r : panel.rows())
            n += r->MovementType() <= motendtrip && !r->Tripdetails().startlocation.isEmpty() ? 1 : 0;
        return n;
    };
    // The descriptions are written when the workers end; the list then reopens.
    panel.waitforworkers();
    panel.opendbtables();
    EXPECT_GE(located(), 3);
    // Every position must have received its status row as well, not only the trips their places.
    EXPECT_EQ(pkg.value("SELECT COUNT(*) FROM " + pkg.table("posstatus")),
              pkg.value("SELECT COUNT(*) FROM " + pkg.table("positions")));

    // Every trip is drawn on the local page in its own colour, and a click on
    // a point of a trip opens the trip box at that position.
    Tmapframe& frame = *live.Map();
    // The trip layers used below belong to the local map page, so that page must be the active
    // one.
    ASSERT_EQ(frame.getactivemaptype(), mftgis);
    frame.gis->renderimage();
    ASSERT_NE(frame.gistriplayer, nullptr);
    const auto shapes = frame.gistriplayer->shapes();
    ASSERT_EQ(int(shapes.size()), trips);
    // The shape's trip number is the key into the panel's colour list, so the map and the list
    // must agree on the colour. The field is read as 64 bits because an unsigned 32-bit colour can
    // exceed the range of int.
    for (const auto* s : shapes)
        EXPECT_EQ(std::uint32_t(s->field("strokecolor").toLongLong()), panel.colorlist.value(s->field("tripuid").toInt()));
    EXPECT_NE(panel.colorlist.value(shapes[0]->field("tripuid").toInt()), panel.colorlist.value(shapes[1]->field("tripuid").toInt()));
    // A point of the trip drawn last (on top of those it shares roads with),
    // away from every marker (the markers lie above the lines).
    const vo::mapcanvas::tmapshape* trip = nullptr;
    vo::mapcanvas::mappoint point;
    QPoint at;
    // Walks the shapes from the last drawn to the first. Both loops stop as soon as a trip is set,
    // and the first and last points of a line are skipped: with 5 points, i runs from 1 to 3.
    for (auto it = shapes.rbegin(); it != shapes.rend() && !trip; ++it)
        for (int i = 1, n = (*it)->pointcount(0); !trip && i + 1 < n; ++i) {
            const auto* s = *it;
            const QPoint p = frame.gis->maptoscreen(s->point(0, i)).toPoint();
            bool clear = QRect(QPoint(0, 0), frame.gis->size()).contains(p);
            // The distance is the sum of the horizontal and vertical pixels. A marker 40 across
            // and 30 down is 70 away and leaves the point clear; one at 30 and 30 is exactly 60
            // and does not.
            for (const auto* m : frame.gistripinfolayer->shapes())
                clear = clear && (frame.gis->maptoscreen(m->point(0, 0)).toPoint() - p).manhattanLength() > 60;
            if (clear) {
                trip = s;
                point = s->point(0, i);
                at = p;
            }
        }
    ASSERT_NE(trip, nullptr);
    // Replaces the real mouse position with the chosen point, so the result does not depend on
    // where the pointer happens to be.
    frame.fcursorpos = [&] { return frame.gis->mapToGlobal(at); };
    ASSERT_TRUE(frame.gistripclick(at));
    VO_TRY_VERIFY(frame.mapinfocontainer->isVisible());
    auto* box = frame.mapinfocontainer->findChild<Tmaptripinfoframe*>();
    ASSERT_NE(box, nullptr);
    // The box must name the trip whose line was clicked, and its position must be the clicked
    // point itself to within a millionth of a degree.
    EXPECT_EQ(box->fclickrefno, trip->field("tripuid").toInt());
    EXPECT_TRUE(box->posrecord.posvalid);
    EXPECT_NEAR(box->posrecord.longitude, point.x, 1e-6);
    EXPECT_NEAR(box->posrecord.latitude, point.y, 1e-6);
    // The engine's callbacks refer to the two reply collectors, which are declared after it and
    // would be destroyed first. Ending the engine here keeps a late reply from reaching a
    // collector that is gone.
    engine.reset();
}

// A package carries the stored-video requests of its vehicles that touch its
// period, each with every channel file, as the hub's store holds them.
TEST(DemoMovements, PackageCarriesTheStoredVideoOfItsPeriod)
{
    const QString prefix = QStringLiteral("TRACK00000000000000C4");
    amovementpackage pkg(prefix);
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // A fixed time, half way through a day, makes the simulated movements independent of the
    // clock.
    const double now = 46000.5;
    const std::uint32_t start = date2int(now - 3), end = date2int(now);
    tdemofleet fleet(7, 2);
    tstoredvideoservice store(scratch.path());
    std::vector<tstoredvideoasset> assets;
    // Each vehicle gets a number derived from its id, once as a value and once as text: id 102
    // would give 60102 for both.
    for (const tdemovehicle& v : fleet.vehicles())
        assets.push_back({v.assetid, v.name, 60000 + v.assetid, QString::number(60000 + v.assetid)});
    store.seed(assets, 1001, QStringLiteral("Demo Fleet"), {5}, end, 3, QStringLiteral("127.0.0.1"), 29400, {});
    tmovementhistory history(nullptr, scratch.filePath(QStringLiteral("movements")), 0x2A, 1001, {});
    // The history is given only a pointer, so the store must live as long as it is used; being
    // declared earlier, it is destroyed later. It has to be set before the package is made.
    history.setstoredvideos(&store);
    history.simulate(fleet.vehicles(), 7, now);
    const std::uint32_t asset = fleet.vehicles().front().assetid;

    QString extracterror, info;
    pkg.ds.extractdbpackage(history.package(prefix, {asset}, start, end), extracterror, false, QString(), true, true,
                            pkg.tmpfolder, info);
    ASSERT_TRUE(extracterror.isEmpty()) << extracterror.toStdString();
    // Two periods touch when each starts no later than the other ends. For a window of 100 to 200,
    // a request of 90 to 100 belongs to it and one of 201 to 210 does not.
    auto expected = store.requests([&](const tstoredvideorequest& q) {
        return q.assetid == asset && q.sdate <= end && q.edate >= start;
    });
    // Puts the expected requests in the order of the queries' ORDER BY sdate, because the lists
    // are compared row by row.
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.sdate < b.sdate; });
    // With no request in the period, two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(expected.empty());
    QStringList refs, files;
    for (const tstoredvideorequest& q : expected) {
        // The fields stand in the order of the SELECT below and are parted by single spaces, just
        // as the rows helper joins its cells.
        refs << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                    .arg(q.assetid).arg(q.deviceid).arg(q.requestref).arg(q.sdate).arg(q.edate).arg(q.comment)
                    .arg(q.activatedate);
        // An empty file name is expected as a single blank in the package. The brackets, added in
        // the query too, keep that blank apart from the separators around it.
        for (const tstoredvideochannel& c : q.channels)
            files << QStringLiteral("%1 %2 %3 [%4] %5 %6 %7 %8")
                         .arg(q.requestref).arg(c.downloadref).arg(int(c.channel))
                         .arg(c.filename.isEmpty() ? QStringLiteral(" ") : c.filename)
                         .arg(int(c.status)).arg(int(c.result)).arg(int(c.error)).arg(q.serialno);
    }
    // Runs a query and gives one string per row with its cells joined by a blank; no rows give an
    // empty list.
    const auto rows = [&](const QString& sql) {
        QStringList out;
        vo::db::Query q(&pkg.db());
        q.setSQL(sql);
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            QStringList cells;
            for (int i = 0; i < q.fieldCount(); ++i)
                cells << q.field(i)->asString();
            out << cells.join(QLatin1Char(' '));
        }
        return out;
    };
    EXPECT_EQ(rows("SELECT assetid,deviceid,requestref,sdate,edate,comment,activatedate FROM " + pkg.table("videoreflist")
                   + " ORDER BY sdate"),
              refs);
    EXPECT_EQ(rows("SELECT requestref,downloadref,channel,'['||filename||']',status,resultstatus,lasterrorcode,serialno FROM "
                   + pkg.table("videofiles") + " ORDER BY sdate,channel"),
              files);
    // All channel files share one appdata text, which carries the host and port handed to the
    // store's seed.
    EXPECT_EQ(pkg.value("SELECT DISTINCT appdata FROM " + pkg.table("videofiles")),
              QStringLiteral("<IPs><D-1>127.0.0.1</D-1></IPs><PORT>29400</PORT>"));
}

// The hub's package as the panel reads it: every stop carries the number of
// the trip it lies in, trips and parked periods are numbered in turn, and a
// trip with stops opened from the list shows them under "Stationary Periods",
// with parked periods (never its own stops) as its neighbours.
TEST(DemoMovements, ATripOpenedFromTheHubsPackageListsItsStops)
{
    const QString prefix = QStringLiteral("TRACK00000000000000C5");
    amovementpackage pkg(prefix);
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const double now = 46000.5;
    const std::uint32_t start = date2int(now - 1), end = date2int(now);
    tdemofleet fleet(7, 3);
    tmovementhistory history(nullptr, scratch.filePath(QStringLiteral("movements")), 0x2A, 1001, {});
    history.simulate(fleet.vehicles(), 7, now);
    // The panel asks for one vehicle.
    const std::uint32_t asset = fleet.vehicles().front().assetid;
    QString extracterror, info;
    pkg.ds.extractdbpackage(history.package(prefix, {asset}, start, end), extracterror, false, QString(), true, true,
                            pkg.tmpfolder, info);
    ASSERT_TRUE(extracterror.isEmpty()) << extracterror.toStdString();

    // Stops lie inside the trip whose number they carry, and each trip counts them.
    EXPECT_GT(pkg.value("SELECT COUNT(*) FROM " + pkg.table("mapstationary") + " WHERE stoptype=1").toInt(), 0);
    // Counts the stops that have no trip with the same number and vehicle enclosing them in time;
    // a stop may begin or end together with its trip.
    EXPECT_EQ(pkg.value("SELECT COUNT(*) FROM " + pkg.table("mapstationary") + " s WHERE stoptype=1 AND NOT EXISTS"
                        " (SELECT 1 FROM " + pkg.table("maptrips") + " t WHERE t.UID=s.UID AND t.assetid=s.assetid"
                        " AND t.stime<=s.stime AND t.etime>=s.etime)"),
              QStringLiteral("0"));
    // Compares the stop count stored with each trip to the stops carrying its number; a trip
    // without stops must store 0.
    EXPECT_EQ(pkg.value("SELECT COUNT(*) FROM " + pkg.table("maptrips") + " t WHERE stationarycnt<>(SELECT COUNT(*) FROM "
                        + pkg.table("mapstationary") + " s WHERE s.UID=t.UID AND stoptype=1)"),
              QStringLiteral("0"));
    // Trips and parked periods share the numbers, one each.
    EXPECT_EQ(pkg.value("SELECT COUNT(*) FROM " + pkg.table("maptrips") + " t, " + pkg.table("mapstationary")
                        + " p WHERE p.stoptype=3 AND p.UID=t.UID"),
              QStringLiteral("0"));
    // Type 1 summary rows stand for stops, so each must carry the number of an existing trip.
    EXPECT_EQ(pkg.value("SELECT COUNT(*) FROM " + pkg.table("mapmovesummary") + " m WHERE tripobjtype=1 AND NOT EXISTS"
                        " (SELECT 1 FROM " + pkg.table("maptrips") + " t WHERE t.UID=m.UID)"),
              QStringLiteral("0"));


    // Sets the global profile for the length of the test. The destructor clears it even when an
    // assertion returns early, and since the window is declared later, the panel is gone by then.
    struct aprofile
    {
        auserprofileobject profile;
        aprofile() { userprofile = &profile; }
        ~aprofile() { userprofile = nullptr; }
    } profile;
    // Declared before the window, so the panel inside the window is destroyed before the map it
    // points to.
    arecordingmovementmap map;
    // The panel in its dock panel, beside another control of the window.
    // (Shown for real: the focus test needs an active window.)
    QWidget window;
    auto* elsewhere = new QLineEdit(&window);
    auto* tab = new adockpanel(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(elsewhere);
    layout->addWidget(tab);
    // The dock panel, and through it the window, owns the frame, so it is not deleted by hand.
    auto* panelp = new Tmapmovementframe(tab);
    Tmapmovementframe& panel = *panelp;
    tab->setWidget(panelp);
    panel.setmovementmap(&map);
    panel.workers().describerfactory = [] { return std::make_unique<ademodescriber>(); };
    panel.ftmpfolder = pkg.tmpfolder;
    window.resize(500, 1450);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    panel.settablenames(prefix);
    panel.setassets(QStringLiteral("<A0>%1</A0>").arg(asset));
    panel.hstartdate = start;
    panel.henddate = end;
    panel.settrackdates(false);
    panel.activatedisplay(false);
    // A trip with stops among the rows the list shows.
    Ttripsummarydisplayframe* row = nullptr;
    int stops = 0;
    // Takes the first trip end row whose trip has stops. The test on row ends the lookups after
    // that, so stops keeps the count belonging to the chosen row.
    for (Ttripsummarydisplayframe* r : panel.rows())
        if (!row && r->MovementType() == motendtrip) {
            stops = pkg.value("SELECT stationarycnt FROM " + pkg.table("maptrips") + " WHERE UID=" + QString::number(r->UID()))
                        .toInt();
            if (stops > 0)
                row = r;
        }
    ASSERT_NE(row, nullptr);
    // The operator double-clicks the row's place.
    QTest::mouseDClick(row->endtriplocation, Qt::LeftButton, {}, row->endtriplocation->rect().center());
    Tsingletripviewframe* view = panel.tripdisplayframe;
    ASSERT_NE(view, nullptr);
    VO_TRY_VERIFY(view->isVisible());
    EXPECT_EQ(view->assetname->text(), QStringLiteral("TRIP"));
    EXPECT_TRUE(view->tripstationarySection->isVisibleTo(view));
    EXPECT_EQ(view->tripstationarySection->header->text(), QStringLiteral("Stationary Periods"));
    // The view must list as many periods as the trip's stored stop count, which was checked
    // against the real stops above.
    EXPECT_EQ(view->stationarylist->rowcount(), stops);
    // The neighbours are the parked periods just before and after the trip.
    for (QLabel* parked : {view->topparked, view->bottomparked}) {
        // A neighbour may be missing, and its label is then hidden. The label's tag holds the
        // period's number: type 3 marks a parked period, while the trip's own number would find
        // stops of type 1.
        if (parked->isVisibleTo(view))
            EXPECT_EQ(pkg.value("SELECT stoptype FROM " + pkg.table("mapstationary") + " WHERE UID="
                                + QString::number(parked->property("tag").toInt())),
                      QStringLiteral("3"));
    }
    // Requires at least the following period, so the loop above cannot pass with both labels
    // hidden.
    EXPECT_TRUE(view->bottomparked->isVisibleTo(view));

    // Keyboard focus elsewhere; focusing the movement dock gives it to the trip view.
    elsewhere->setFocus();
    // Waits until the other control really has the focus, so that the later change can only come
    // from triggerfocusedmessage. The cast gives both sides of the comparison the same pointer
    // type.
    VO_TRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(elsewhere));
    panel.triggerfocusedmessage();
    VO_TRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view));
    // The workers have to end before the panel, the map and the package folder are destroyed.
    panel.waitforworkers();
}

// The day the hub simulates meets the live positions without a parked period
// of a few seconds and without two trips overlapping.
TEST(DemoMovements, TheSimulatedDayMeetsTheLiveTrip)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // Several seeds vary the trips that happen to be under way when the day ends; the trace adds
    // the seed to a failure's message.
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        const QString prefix = QStringLiteral("TRACK00000000000000D%1").arg(seed);
        amovementpackage pkg(prefix);
        // Moves the end of the day by a seventh of a day per seed: seed 1 ends about 3 hours 26
        // minutes after noon, and seed 7 a whole day later.
        const double now = 46000.5 + seed / 7.0;
        tdemofleet fleet(seed, 4);
        tmovementhistory history(nullptr, scratch.filePath(QStringLiteral("movements")), 0x2A, 1001, {});
        history.simulate(fleet.vehicles(), seed, now);
        QList<std::uint32_t> assets;
        for (const tdemovehicle& v : fleet.vehicles()) {
            assets << v.assetid;
            // The live positions start a few seconds after the simulated day.
            history.append(v, now + 4 / 86400.0);
            // There are 86400 seconds in a day, so the two live positions lie 4 and 34 seconds
            // after the simulated end, 30 seconds apart.
            history.append(v, now + 34 / 86400.0);
        }
        QString extracterror, info;
        // The period reaches a day past now, so the appended positions fall inside it along with
        // the simulated ones.
        pkg.ds.extractdbpackage(history.package(prefix, assets, date2int(now - 1), date2int(now + 1)), extracterror,
                                false, QString(), true, true, pkg.tmpfolder, info);
        ASSERT_TRUE(extracterror.isEmpty()) << extracterror.toStdString();
        const auto count = [&](const QString& sql) { return pkg.value(sql).toInt(); };
        // Counts parked periods shorter than 60. The shift drops the low 17 bits, so only times
        // with the same upper part are compared: 131172 and 131202 both shift to 1 and lie 30
        // apart, which would count.
        EXPECT_EQ(count("SELECT COUNT(*) FROM " + pkg.table("mapstationary") + " WHERE stoptype=3 AND etime<stime+60"
                        " AND (etime>>17)=(stime>>17)"),
                  0);
        // Numbers ascend with time, so for one vehicle a higher number must not start before a
        // lower one has ended. A trip ending at 500 and the next starting at 500 is allowed; a
        // start at 499 would count.
        EXPECT_EQ(count("SELECT COUNT(*) FROM " + pkg.table("maptrips") + " a, " + pkg.table("maptrips")
                        + " b WHERE a.assetid=b.assetid AND a.UID<b.UID AND b.stime<a.etime"),
                  0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM " + pkg.table("mapstationary") + " WHERE etime<stime"), 0);
    }
}

} // namespace
