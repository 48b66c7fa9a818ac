/*
 * Runs the movement panel on small packages written to a database and checks what it lists, draws,
 * describes and drops. A package is a set of tables sharing a prefix; the panel is told the
 * prefix, then the assets and the dates, and activating it reads the tables and starts the
 * background workers. Drawing calls end in a fake map, whose records are compared with the panel's
 * lists and rows. Tests that watch the workers build the panel themselves, because factories and
 * callbacks must be in place before activation, and they join the threads before judging the
 * results.
 */
#include "foundation/strfunc_measure.h"
#include "history/mapmovementfrm.h"
#include "history/movementfixture.h"
#include "history/tripdbfunc.h"
#include "history/tripsingleviewfrm.h"
#include "history/tripsummarydisplayfrm.h"
#include "platform/debuglog/debuglog.h"
#include "support/qtwait.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <mutex>
#include <thread>

namespace {

// The movements map as the panel drives it.
class afakemovementmap : public amovementmap
{
public:
    struct atrip
    {
        std::int32_t uid;
        QString filter;
        std::uint32_t colour;
    };
    void addtripslayer(const QString& l, const QString& f, std::uint32_t) override { layers << l + '|' + f; }
    void removetriplayer(const QString& l) override { removed << l; }
    void setactivetripfile(const QString&) override {}
    void clearactivetripfile(const QString&) override {}
    // Appends in call order, and the tests rely on it: trips[62] is the sixty-third trip drawn.
    void addvisibletrip(const QString&, std::int32_t uid, const QString& s, const afloatpoint&, const afloatpoint&,
                        std::uint32_t c, double, std::int32_t) override
    {
        trips.push_back({uid, s, c});
    }
    // Empties the list whatever the layer. Without this call on a change of day, the earlier day's
    // trips would still stand before the new ones.
    void removevisibletrips(const QString&) override { trips.clear(); }
    // Keeps only the latest parked record; -1 means that none is shown.
    void addtripparkedrecord(const QString&, std::uint32_t uid, const afloatpoint&) override { parked = int(uid); }
    void resettripparkedrecord(const QString&) override { parked = -1; }
    void zoomtotriplayerextents() override {}
    void setmapids(const QString&) override {}
    void setorgids(const QString&) override {}
    void refreshmap() override {}
    void addclientfilters(std::uint32_t, const QString&) override {}
    void bringtofront() override {}

    QStringList layers, removed;
    std::vector<atrip> trips;
    int parked = -1;
    QList<std::int32_t> tripuids() const
    {
        QList<std::int32_t> out;
        for (const atrip& t : trips)
            out << t.uid;
        return out;
    }
};

// Copies the entries in list order, so that an expectation checks the order as well as the
// content.
QList<std::int64_t> values(const TIntList& list)
{
    QList<std::int64_t> out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.Get(i);
    return out;
}

constexpr std::uint32_t kasset = 5;

struct MovementPanel : ::testing::Test
{
    MovementPanel() : zone("Europe/Berlin") {}

    // Makes the panel for the package as the main window does.
    std::unique_ptr<Tmapmovementframe> open(bool perday, const QDate& first, const QDate& last)
    {
        auto p = std::make_unique<Tmapmovementframe>(nullptr);
        // The map comes before the package, so that it is there when activation draws the first
        // trips.
        p->setmovementmap(&map);
        p->ftmpfolder = pkg.tmpfolder;
        p->resize(500, 482);
        // Laid out and shown without reaching a screen: the list sizes its rows as shown.
        p->setAttribute(Qt::WA_DontShowOnScreen);
        p->show();
        p->settablenames(pkg.prefix);
        p->setassets(QStringLiteral("<A0>") + QString::number(kasset) + QStringLiteral("</A0>"));
        // The range takes in both days entirely, from midnight of the first to one second before
        // midnight after the last. The first day is also where browsing starts.
        p->hstartdate = packedat(first, QTime(0, 0));
        p->henddate = packedat(last, QTime(23, 59, 59));
        p->settrackdates(perday);
        // Activation comes last because it works on the prefix, assets and dates set above.
        p->activatedisplay(false);
        return p;
    }
    // Gives each row as its UID and movement type, from the top of the list down. A trip makes two
    // rows, its end (2) above its start (0); stops make one row each, of type 1 or 3.
    static QStringList uidsandtypes(const Tmapmovementframe& p)
    {
        QStringList out;
        for (Ttripsummarydisplayframe* r : p.rows())
            out << QString::number(r->UID()) + ':' + QString::number(r->MovementType());
        return out;
    }

    // Members are built in this order and destroyed in reverse, so the zone is there before the
    // package and outlives it. A test's panel is a local and goes before all of them, which keeps
    // its pointer to the map valid.
    amovementzone zone;
    amovementpackage pkg;
    afakemovementmap map;
    const QDate day1{2026, 6, 10}; // Wednesday
    const QDate day2{2026, 6, 11};
};

// A trip from 23:30 to 00:40 is listed and drawn on both days.
TEST_F(MovementPanel, TripAcrossMidnightBelongsToBothDays)
{
    pkg.addtrip(1, kasset, packedat(day1, QTime(8, 0)), packedat(day1, QTime(9, 0)), {28, -26}, {28.1, -26});
    pkg.addtrip(3, kasset, packedat(day1, QTime(23, 30)), packedat(day2, QTime(0, 40)), {28, -26}, {28.1, -26});
    pkg.addtrip(5, kasset, packedat(day2, QTime(10, 0)), packedat(day2, QTime(11, 0)), {28, -26}, {28.1, -26});
    auto p = open(true, day1, day2);
    EXPECT_EQ(p->dateselectpanel->text(), QStringLiteral("Wed 10 Jun 2026"));
    EXPECT_EQ(values(p->visibletrips), (QList<std::int64_t>{1, 3}));
    // The rows run from newest to oldest, while visibletrips above runs from oldest to newest.
    EXPECT_EQ(uidsandtypes(*p), (QStringList{"3:2", "3:0", "1:2", "1:0"}));

    p->nextdatebtnClick();
    EXPECT_EQ(p->dateselectpanel->text(), QStringLiteral("Thu 11 Jun 2026"));
    // The map follows the click at once: trip 3 is still there because it ends at 00:40 on this
    // day, and trip 1 is gone.
    EXPECT_EQ(map.tripuids(), (QList<std::int32_t>{3, 5}));
    // Another day reopens the list when its refresh timer fires: fired here.
    ASSERT_TRUE(p->displayrefresh->isActive());
    p->opendbtables();
    EXPECT_EQ(uidsandtypes(*p), (QStringList{"5:2", "5:0", "3:2", "3:0"}));

    // The last day has no next one, the first no previous one.
    const std::uint32_t shown = p->activetripdate;
    p->nextdatebtnClick();
    EXPECT_EQ(p->activetripdate, shown);
    // The first click returns to the first day, and the second has nowhere to go and must leave it
    // there.
    p->prevdatebtnClick();
    p->prevdatebtnClick();
    EXPECT_EQ(p->dateselectpanel->text(), QStringLiteral("Wed 10 Jun 2026"));
    EXPECT_EQ(p->activetripdate, p->hstartdate);
}

TEST_F(MovementPanel, SixtyThirdTripOfADayTakesTheFirstColourAgain)
{
    // One transaction around the 63 inserts, so that they are not committed one by one.
    pkg.exec("BEGIN");
    // A trip starts every 1200 seconds, which is 20 minutes. The last begins 62 times 20 minutes
    // after 00:10, at 20:50, and ends at 20:55, so all 63 fall on the one day.
    for (int i = 0; i < 63; ++i)
        pkg.addtrip(100 + 2 * i, kasset, packedat(day1, QTime(0, 10).addSecs(i * 1200)),
                    packedat(day1, QTime(0, 15).addSecs(i * 1200)), {28, -26}, {28.1, -26});
    pkg.exec("COMMIT");
    auto p = open(true, day1, day1);
    ASSERT_EQ(map.trips.size(), 63u);
    EXPECT_EQ(color2rgb(map.trips[0].colour), QStringLiteral("FF0000"));
    EXPECT_EQ(color2rgb(map.trips[1].colour), QStringLiteral("00FF00"));
    // The trip at index 61 has the sixty-second and last colour, and index 62 starts over with the
    // colour of index 0.
    EXPECT_EQ(color2rgb(map.trips[61].colour), QStringLiteral("FFFF00"));
    EXPECT_EQ(color2rgb(map.trips[62].colour), QStringLiteral("FF0000"));
    // RouteNo is the trip's UID: 100 plus 2 times 62 is 224.
    EXPECT_EQ(map.trips[62].filter, QStringLiteral("RType=1 AND RouteNo=224"));
    QList<std::int64_t> expected;
    for (int i = 0; i < 63; ++i)
        expected << 100 + 2 * i;
    EXPECT_EQ(values(p->visibletrips), expected);
}

TEST_F(MovementPanel, DayWithoutTripsShowsItsLastStopAsParked)
{
    pkg.addtrip(1, kasset, packedat(day1, QTime(8, 0)), packedat(day1, QTime(9, 0)), {28, -26}, {28.1, -26});
    // This stop begins on the first day and reaches into the second, so it counts for the second
    // day too. Stop 4 begins later and is the one marked on the map, while parkedlist holds both.
    pkg.addstop(2, kasset, packedat(day1, QTime(9, 0)), packedat(day2, QTime(7, 0)), 3, {28.1, -26});
    pkg.addstop(4, kasset, packedat(day2, QTime(7, 30)), packedat(day2, QTime(8, 0)), 3, {28.2, -26});
    auto p = open(true, day1, day2);
    p->nextdatebtnClick();
    EXPECT_TRUE(map.trips.empty());
    EXPECT_EQ(map.parked, 4);
    EXPECT_EQ(values(p->parkedlist), (QList<std::int64_t>{2, 4}));
}

// With per-day browsing off every item shows, newest first; stationary rows
// show only on request; the texts are the row's own.
TEST_F(MovementPanel, WholePackageNewestFirstWithRowTexts)
{
    // The expected texts come from these values: 08:00 to 09:10 gives 1 hrs 10 min, and the
    // odometer going from 100 to 112 gives 12 km.
    pkg.addtrip(1, kasset, packedat(day1, QTime(8, 0)), packedat(day1, QTime(9, 10)), {28, -26}, {28.1, -26},
                QStringLiteral("Main Road"), QStringLiteral("Harbour Street"), 100, 112, 1, 0, 2);
    // A stop of 40 seconds within trip 1. Once the stops are shown, its row stands between that
    // trip's end and its start.
    pkg.addstop(2, kasset, packedat(day1, QTime(8, 20, 10)), packedat(day1, QTime(8, 20, 50)), 1, {28, -26},
                QStringLiteral("Bridge"));
    pkg.addstop(3, kasset, packedat(day1, QTime(9, 10)), packedat(day2, QTime(7, 0)), 3, {28.1, -26},
                QStringLiteral("Depot"));
    pkg.addtrip(4, kasset, packedat(day2, QTime(7, 0)), packedat(day2, QTime(7, 30)), {28.1, -26}, {28, -26});
    // The video covers 09:00 to 09:05, which is inside trip 1 but before the parking that begins
    // at 09:10. The trip's end row therefore offers playing and the parked row does not.
    pkg.addvideoref(kasset, 77, packedat(day1, QTime(9, 0)), packedat(day1, QTime(9, 5)));
    auto p = open(false, day1, day2);
    EXPECT_EQ(p->dateselectpanel->text(), QStringLiteral("24hr Track"));
    EXPECT_FALSE(p->prevdatebtn->isEnabled());
    EXPECT_FALSE(p->nextdatebtn->isEnabled());
    EXPECT_EQ(values(p->visibletrips), (QList<std::int64_t>{1, 4}));
    // Stop 3, of type 3, is listed from the beginning; stop 2, of type 1, is not.
    EXPECT_EQ(uidsandtypes(*p), (QStringList{"4:2", "4:0", "3:3", "1:2", "1:0"}));

    const QList<Ttripsummarydisplayframe*> rows = p->rows();
    Ttripsummarydisplayframe* parked = rows[2];
    // From 09:10 to 07:00 the next day is 21 hours and 50 minutes; a time this long is given in
    // whole hours with the minutes dropped, not rounded up.
    EXPECT_EQ(parked->stopduration->property("html").toString(), QStringLiteral("<P align=\"center\">21 hrs</P>"));
    EXPECT_EQ(parked->StoppedTimeInfo(), QStringLiteral("Wed 09:10 - Thu 07:00"));
    EXPECT_TRUE(parked->parkedAVPlaybtn->isHidden());
    Ttripsummarydisplayframe* end = rows[3];
    EXPECT_EQ(end->endtripinfo->property("html").toString(), QStringLiteral("<P align=\"right\">1 hrs 10 min<BR>12 km</P>"));
    EXPECT_EQ(end->endtriplocation->property("html").toString(), QStringLiteral("<P align=\"left\">Harbour Street</P>"));
    EXPECT_EQ(end->timelabel->property("html").toString(), QStringLiteral("<P align=\"right\">Wed 09:10</P>"));
    EXPECT_EQ(end->datelabel->property("html").toString(), QStringLiteral("<P align=\"right\">10 Jun 2026</P>"));
    EXPECT_FALSE(end->tripavplaybtn->isHidden());
    EXPECT_FALSE(end->gpsunlockflag->isHidden());
    EXPECT_EQ(end->Tripdetails().UID, 1);
    EXPECT_TRUE(end->Tripdetails().avbtnvisible);
    EXPECT_EQ(rows[4]->starttriplocation->property("html").toString(), QStringLiteral("<P align=\"left\">Main Road</P>"));

    // Unlike a change of day, this rebuilds the list within the call, so the rows can be read
    // straight afterwards. The pointers taken above should not be relied on to show the same
    // records from here on.
    p->stopdisplaybtnClick();
    EXPECT_EQ(p->stopglyph(), 22);
    const QList<Ttripsummarydisplayframe*> all = p->rows();
    EXPECT_EQ(uidsandtypes(*p), (QStringList{"4:2", "4:0", "3:3", "1:2", "2:1", "1:0"}));
    // A short stop shows its length in seconds and its times without a weekday, in contrast to the
    // parked row above.
    EXPECT_EQ(all[4]->StoppedTimeInfo(),
              QStringLiteral("<FONT color=\"#000000\"><B>40 sec</B>     08:20:10 - 08:20:50</FONT>"));
}

TEST_F(MovementPanel, NewPackageDropsThePreviousOneAtItsActivation)
{
    const QString first = pkg.prefix;
    pkg.addtrip(1, kasset, packedat(day1, QTime(8, 0)), packedat(day1, QTime(9, 0)), {28, -26}, {28.1, -26});
    // The temporary closes at the end of the statement and leaves an empty file under the
    // package's prefix, which must disappear together with the tables.
    QFile(pkg.tmpfolder + '/' + first + "_TripRoute.shp").open(QIODevice::WriteOnly);
    auto p = open(false, day1, day1);
    // Checked while the package is open, so that its absence later proves a drop and not a table
    // that was never there.
    ASSERT_TRUE(pkg.db().tableExists(first + "_posstatus"));

    // A prefix that is not plain is refused: nothing moves, nothing is dropped.
    p->settablenames(QStringLiteral("TRACK1; DROP"));
    EXPECT_EQ(p->htableref, first);
    EXPECT_TRUE(p->delhtableref.isEmpty());

    pkg.prefix = QStringLiteral("TRACK00000000000000B2");
    pkg.createtables();
    pkg.addtrip(7, kasset, packedat(day1, QTime(10, 0)), packedat(day1, QTime(11, 0)), {28, -26}, {28.1, -26});
    p->settablenames(pkg.prefix);
    // Naming the new package drops nothing yet: the old tables must last until the activation
    // below.
    EXPECT_TRUE(pkg.db().tableExists(first + "_maptrips"));
    p->setassets(QStringLiteral("<A0>5</A0>"));
    p->activatedisplay(false);
    EXPECT_FALSE(pkg.db().tableExists(first + "_maptrips"));
    EXPECT_FALSE(pkg.db().tableExists(first + "_posstatus"));
    EXPECT_FALSE(QFile::exists(pkg.tmpfolder + '/' + first + "_TripRoute.shp"));
    // The old package's layer has to leave the map as well, since the data it draws from is gone.
    EXPECT_TRUE(map.removed.contains(first));
    EXPECT_TRUE(pkg.db().tableExists(pkg.prefix + "_maptrips"));
    EXPECT_EQ(values(p->visibletrips), (QList<std::int64_t>{7}));
}

// The main window reuses the active movement panel for a new package: the
// list shows the new package's rows at once (no description worker here to
// reopen it later), and a double click on a row opens that trip.
TEST_F(MovementPanel, AReusedPanelListsTheNewPackageWhoseRowsOpenTheirTrips)
{
    pkg.addtrip(1, kasset, packedat(day1, QTime(8, 0)), packedat(day1, QTime(9, 0)), {28, -26}, {28.1, -26},
                QStringLiteral("Old Road"), QStringLiteral("Old Yard"));
    auto p = open(false, day1, day1);
    ASSERT_EQ(uidsandtypes(*p), (QStringList{"1:2", "1:0"}));

    pkg.prefix = QStringLiteral("TRACK00000000000000B2");
    pkg.createtables();
    pkg.addtrip(7, kasset, packedat(day1, QTime(10, 0)), packedat(day1, QTime(11, 0)), {28, -26}, {28.1, -26},
                QStringLiteral("New Road"), QStringLiteral("New Yard"));
    p->settablenames(pkg.prefix);
    p->setassets(QStringLiteral("<A0>") + QString::number(kasset) + QStringLiteral("</A0>"));
    p->hstartdate = packedat(day1, QTime(0, 0));
    p->henddate = packedat(day1, QTime(23, 59, 59));
    p->settrackdates(false);
    p->activatedisplay(false);
    EXPECT_EQ(uidsandtypes(*p), (QStringList{"7:2", "7:0"}));

    // Looks for the end row by its type, so the test does not depend on its place in the list.
    Ttripsummarydisplayframe* end = nullptr;
    for (Ttripsummarydisplayframe* r : p->rows())
        if (r->MovementType() == motendtrip)
            end = r;
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->endtriplocation->property("html").toString(), QStringLiteral("<P align=\"left\">New Yard</P>"));
    // The click goes to the label and not to the row itself, so a double click on a part of the
    // row must open the trip too.
    QTest::mouseDClick(end->endtriplocation, Qt::LeftButton, {}, end->endtriplocation->rect().center());
    ASSERT_NE(p->tripdisplayframe, nullptr);
    VO_TRY_VERIFY(p->tripdisplayframe->isVisible());
    // UID 7 exists only in the new package, and the file id confirms that the trip view reads from
    // its tables.
    EXPECT_EQ(p->tripdisplayframe->fUID, 7);
    EXPECT_EQ(p->tripdisplayframe->ftripfileid, pkg.prefix);
    p->waitforworkers();
}

// A worker still running when the panel goes keeps its tables until it has
// ended; then they are dropped.
TEST_F(MovementPanel, TeardownJoinsTheWorkersBeforeDropping)
{
    pkg.addtrip(1, kasset, packedat(day1, QTime(8, 0)), packedat(day1, QTime(9, 0)), {28, -26}, {28.1, -26});
    // Both flags are set on the worker's thread and read here. They are declared before the panel
    // and so outlive the worker that writes to them.
    std::atomic<bool> sawtables{false};
    std::atomic<bool> entered{false};
    class aholder : public amovementdescriber
    {
    public:
        aholder(Tmapmovementframe* p, vo::db::Database* db, std::atomic<bool>* saw, std::atomic<bool>* in)
            : fpanel(p), fdb(db), fsaw(saw), fin(in)
        {
        }
        void addvalidmaplist(const QString&) override {}
        QString describe(const afloatpoint&, const QString&, std::uint32_t) override
        {
            *fin = true;
            // Holds the worker inside this call until the panel asks it to stop. Teardown must
            // therefore raise the flag before it joins; joining first would wait for ever.
            while (!fpanel->workers().stopping->load())
                std::this_thread::yield();
            *fsaw = fdb->tableExists(fpanel->htableref + "_maptrips");
            return QStringLiteral("late");
        }
        Tmapmovementframe* fpanel;
        vo::db::Database* fdb;
        std::atomic<bool>* fsaw;
        std::atomic<bool>* fin;
    };
    auto p = std::make_unique<Tmapmovementframe>(nullptr);
    Tmapmovementframe* raw = p.get();
    p->workers().describerfactory = [&] { return std::make_unique<aholder>(raw, &pkg.db(), &sawtables, &entered); };
    p->setmovementmap(&map);
    p->ftmpfolder = pkg.tmpfolder;
    p->settablenames(pkg.prefix);
    p->setassets(QStringLiteral("<A0>5</A0>"));
    p->activatedisplay(false);
    // Teardown may begin only when the worker is inside describe. Otherwise it could be stopped
    // before looking, and sawtables would stay false for the wrong reason.
    VO_TRY_VERIFY(entered.load());
    // Returns only after the worker has ended and the tables are dropped, so both results can be
    // read right away.
    p.reset();
    EXPECT_TRUE(sawtables.load());
    EXPECT_FALSE(pkg.db().tableExists(pkg.prefix + "_maptrips"));
}

// Waiting for the workers ends their threads, not only their work: what a
// worker's thread holds (its own data, freed as the thread ends) is gone by
// the time the panel goes on to the next package.
TEST_F(MovementPanel, WaitingForTheWorkersEndsTheirThreads)
{
    pkg.addtrip(1, kasset, packedat(day1, QTime(8, 0)), packedat(day1, QTime(9, 0)), {28, -26}, {28.1, -26});
    // The status worker is started only for a package with positions; without this row there would
    // be no batch and no mark.
    pkg.addposition(kasset, 9, packedat(day1, QTime(8, 0)), 0);
    // A class local to a function cannot use the function's ordinary variables, so the counter is
    // static. It keeps its value if the test is run again in the same process, hence the reset
    // below.
    static std::atomic<int> ended{0};
    struct athreadmark
    {
        ~athreadmark() { ++ended; }
    };
    ended = 0;
    std::atomic<int> batches{0};
    auto p = std::make_unique<Tmapmovementframe>(nullptr);
    p->setmovementmap(&map);
    p->ftmpfolder = pkg.tmpfolder;
    p->workers().fonbatchwritten = [&batches](int) {
        // Made on the status worker's thread, freed when that thread ends.
        static thread_local athreadmark mark;
        (void)mark;
        ++batches;
    };
    // Each round expects one more batch and one more ended thread: 1 and 1, then 2 and 2. A thread
    // kept waiting for further work would leave ended behind at the first check.
    for (int round = 1; round <= 2; ++round) {
        p->settablenames(pkg.prefix);
        p->setassets(QStringLiteral("<A0>5</A0>"));
        p->activatedisplay(false);
        p->waitforworkers();
        EXPECT_EQ(batches.load(), round);
        EXPECT_EQ(ended.load(), round);
        // Prepares the package for the next round, with a position again so that its status worker
        // starts.
        pkg.prefix = QStringLiteral("TRACK00000000000000B") + QString::number(round);
        pkg.createtables();
        pkg.addposition(kasset, 9, packedat(day1, QTime(8, 0)), 0);
    }
}

} // namespace

namespace {

// Showing the stops paints the rows standing with the records now listed, as
// paging does: the rows are kept, and each shows what a row made for its
// record shows.
TEST_F(MovementPanel, ShowingTheStopsPaintsTheStandingRowsAsNewOnes)
{
    pkg.addtrip(1, kasset, packedat(day1, QTime(8, 0)), packedat(day1, QTime(9, 10)), {28, -26}, {28.1, -26},
                QStringLiteral("Main Road"), QStringLiteral("Harbour Street"), 100, 112, 1, 0, 2);
    pkg.addstop(2, kasset, packedat(day1, QTime(8, 20, 10)), packedat(day1, QTime(8, 20, 50)), 1, {28, -26},
                QStringLiteral("Bridge"));
    pkg.addstop(3, kasset, packedat(day1, QTime(9, 10)), packedat(day2, QTime(7, 0)), 3, {28.1, -26},
                QStringLiteral("Depot"));
    pkg.addtrip(4, kasset, packedat(day2, QTime(7, 0)), packedat(day2, QTime(7, 30)), {28.1, -26}, {28, -26});
    pkg.addvideoref(kasset, 77, packedat(day1, QTime(9, 0)), packedat(day1, QTime(9, 5)));
    auto p = open(false, day1, day2);
    // A QPointer turns null when its row is deleted, so a new row that happened to get the same
    // address could not pass for the old one.
    QList<QPointer<Ttripsummarydisplayframe>> before;
    for (Ttripsummarydisplayframe* r : p->rows())
        before << r;
    ASSERT_EQ(uidsandtypes(*p), (QStringList{"4:2", "4:0", "3:3", "1:2", "1:0"}));
    // A real click, so the button's connection to its handler is tested along with the listing.
    QTest::mouseClick(p->stopdisplaybtn, Qt::LeftButton);
    ASSERT_EQ(uidsandtypes(*p), (QStringList{"4:2", "4:0", "3:3", "1:2", "2:1", "1:0"}));
    const QList<Ttripsummarydisplayframe*> after = p->rows();
    // The five old rows must fill the first five of the six places. The row at index 4 showed the
    // start of trip 1 and now shows stop 2, and only the sixth row is added.
    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i], before[i].data()) << "row " << i << " was made again";

    // A panel that lists the stops from the start makes a row for each.
    auto fresh = std::make_unique<Tmapmovementframe>(nullptr);
    fresh->setmovementmap(&map);
    fresh->ftmpfolder = pkg.tmpfolder;
    // Size and showing match what open does; otherwise the pictures compared below could differ
    // for reasons of layout alone.
    fresh->resize(500, 482);
    fresh->setAttribute(Qt::WA_DontShowOnScreen);
    fresh->show();
    fresh->settablenames(pkg.prefix);
    fresh->setassets(QStringLiteral("<A0>") + QString::number(kasset) + QStringLiteral("</A0>"));
    fresh->hstartdate = packedat(day1, QTime(0, 0));
    fresh->henddate = packedat(day2, QTime(23, 59, 59));
    fresh->settrackdates(false);
    // Set before activation, so the first listing already holds the stops and no row is painted
    // over.
    fresh->displaystops = true;
    fresh->activatedisplay(false);
    const QList<Ttripsummarydisplayframe*> made = fresh->rows();
    ASSERT_EQ(made.size(), after.size());
    for (int i = 0; i < made.size(); ++i) {
        EXPECT_EQ(after[i]->Tripdetails().UID, made[i]->Tripdetails().UID);
        // Compares the painted pictures, which also catches a button, colour or text left over
        // from the record that the row showed before.
        EXPECT_EQ(after[i]->grab().toImage(), made[i]->grab().toImage()) << "row " << i << " shows something else";
    }
    // Both panels read the tables of one package, and a panel drops its tables when it goes. Both
    // are joined here, so no worker is still reading when the first of them is destroyed.
    fresh->waitforworkers();
    p->waitforworkers();
}

// The status worker reads the package's positions: without any it is not
// started, and a package with them still gets their statuses.
TEST_F(MovementPanel, TheStatusWorkerRunsOnlyForAPackageWithPositions)
{
    struct acase
    {
        const char* what;
        bool table;
        bool position;
    } const cases[] = {{"no positions table", false, false}, {"an empty positions table", true, false},
                       {"one position", true, true}};
    std::mutex lock;
    QStringList errors;
    // Entries can arrive from a worker's thread, hence the lock. Only errors naming
    // populatestatusbytes are kept, so that others do not decide this test.
    vo::debuglog::setExtraSink([&](const vo::debuglog::Entry& e) {
        if (e.kind == vo::debuglog::EntryKind::Error && e.title.contains(QLatin1String("populatestatusbytes"))) {
            std::lock_guard<std::mutex> g(lock);
            errors << e.title;
        }
    });
    for (const acase& c : cases) {
        // The pointer difference is the index of the case, 0 to 2, which gives each case tables of
        // its own.
        pkg.prefix = QStringLiteral("TRACK00000000000000C") + QString::number(&c - cases);
        pkg.createtables();
        pkg.addtrip(1, kasset, packedat(day1, QTime(8, 0)), packedat(day1, QTime(9, 0)), {28, -26}, {28.1, -26});
        // Dropped after createtables, so the positions are the only thing this package lacks.
        if (!c.table)
            pkg.exec(QStringLiteral("DROP TABLE ") + pkg.table("positions"));
        if (c.position)
            pkg.addposition(kasset, 9, packedat(day1, QTime(8, 0)), 0);
        std::atomic<int> batches{0};
        auto p = std::make_unique<Tmapmovementframe>(nullptr);
        p->setmovementmap(&map);
        p->ftmpfolder = pkg.tmpfolder;
        p->workers().fonbatchwritten = [&batches](int) { ++batches; };
        p->settablenames(pkg.prefix);
        p->setassets(QStringLiteral("<A0>5</A0>"));
        p->activatedisplay(false);
        // With the threads ended, the batch count and the table are final; a check before this
        // could pass only because the worker was slow.
        p->waitforworkers();
        EXPECT_EQ(batches.load(), c.position ? 1 : 0) << c.what;
        // The status table must exist in all three cases, with no rows where the worker did not
        // run.
        EXPECT_EQ(pkg.value("SELECT COUNT(*) FROM " + pkg.table("posstatus")), QString::fromLatin1(c.position ? "1" : "0")) << c.what;
        // This lock is declared after the panel and so is released before the panel is destroyed;
        // an error logged during teardown can then still take it.
        std::lock_guard<std::mutex> g(lock);
        EXPECT_TRUE(errors.isEmpty()) << c.what << ": " << errors.join(QLatin1Char('\n')).toStdString();
        errors.clear();
    }
    // The sink refers to the locals lock and errors, so it has to be removed before they go out of
    // scope.
    vo::debuglog::setExtraSink({});
}

// The location worker describes the trips only with a describer: given one,
// the stored descriptions are replaced by its texts; without one they stay as
// stored and the statuses are still worked out.
TEST_F(MovementPanel, TheLocationWorkerDescribesOnlyWithADescriber)
{
    class anamer : public amovementdescriber
    {
    public:
        void addvalidmaplist(const QString&) override {}
        QString describe(const afloatpoint& at, const QString&, std::uint32_t) override
        {
            // The name is built from the longitude, so the two ends of the trip get different
            // texts, 28.0 and 28.1, and mixing them up would show.
            return QStringLiteral("Named ") + QString::number(at.x, 'f', 1);
        }
    };
    struct acase
    {
        const char* what;
        bool describer;
        const char* start;
        const char* end;
    } const cases[] = {{"a describer", true, "Named 28.0", "Named 28.1"}, {"none", false, "Stored A", "Stored B"}};
    for (const acase& c : cases) {
        pkg.prefix = QStringLiteral("TRACK00000000000000D") + QString::number(&c - cases);
        pkg.createtables();
        pkg.addtrip(1, kasset, packedat(day1, QTime(8, 0)), packedat(day1, QTime(9, 0)), {28, -26}, {28.1, -26},
                    QStringLiteral("Stored A"), QStringLiteral("Stored B"));
        pkg.addposition(kasset, 9, packedat(day1, QTime(8, 0)), 0);
        std::atomic<int> batches{0};
        auto p = std::make_unique<Tmapmovementframe>(nullptr);
        p->setmovementmap(&map);
        p->ftmpfolder = pkg.tmpfolder;
        if (c.describer)
            p->workers().describerfactory = [] { return std::make_unique<anamer>(); };
        else
            p->workers().describerfactory = nullptr;
        p->workers().fonbatchwritten = [&batches](int) { ++batches; };
        p->settablenames(pkg.prefix);
        p->setassets(QStringLiteral("<A0>5</A0>"));
        p->activatedisplay(false);
        p->waitforworkers();
        // The descriptions are stored in both tables and must change together. Joining the
        // distinct texts gives a single name only if all rows agree; one row left out would add a
        // comma and a second name. TRIM takes off blanks around the stored text.
        for (const char* table : {"maptrips", "mapmovesummary"}) {
            EXPECT_EQ(pkg.value("SELECT GROUP_CONCAT(DISTINCT TRIM(slocationdesc)) FROM " + pkg.table(table)), QLatin1String(c.start))
                << c.what << ' ' << table;
            EXPECT_EQ(pkg.value("SELECT GROUP_CONCAT(DISTINCT TRIM(elocationdesc)) FROM " + pkg.table(table)), QLatin1String(c.end))
                << c.what << ' ' << table;
        }
        // The statuses are worked out in both cases, so going without a describer must not hold
        // back the other worker.
        EXPECT_EQ(batches.load(), 1) << c.what;
        EXPECT_EQ(pkg.value("SELECT COUNT(*) FROM " + pkg.table("posstatus")), QStringLiteral("1")) << c.what;
    }
}

TEST_F(MovementPanel, DateListChoosesADayAndAMissingSummaryKeepsTheList)
{
    pkg.addtrip(1, kasset, packedat(day1, QTime(8, 0)), packedat(day1, QTime(9, 0)), {28, -26}, {28.1, -26});
    pkg.addtrip(3, kasset, packedat(day2, QTime(8, 0)), packedat(day2, QTime(9, 0)), {28, -26}, {28.1, -26});
    auto p = open(true, day1, day2);
    p->dateselectpanelClick();
    ASSERT_NE(p->datelist, nullptr);
    ASSERT_EQ(p->datelist->count(), 2);
    EXPECT_EQ(p->datelist->item(1)->text(), QStringLiteral("Thu 11 Jun 2026"));
    // The entries run from the first day, so index 1 is 11 June. Choosing it works like the arrow
    // buttons: the map's trips change at once and the list waits for its timer.
    p->datelistchoose(1);
    EXPECT_EQ(p->dateselectpanel->text(), QStringLiteral("Thu 11 Jun 2026"));
    EXPECT_EQ(values(p->visibletrips), (QList<std::int64_t>{3}));
    ASSERT_TRUE(p->displayrefresh->isActive());
    p->opendbtables();
    EXPECT_EQ(uidsandtypes(*p), (QStringList{"3:2", "3:0"}));

    // The listing is read from this table. When it cannot be read, the rows already shown must
    // stay instead of giving way to an empty list.
    pkg.exec(QStringLiteral("DROP TABLE ") + pkg.table("mapmovesummary"));
    p->opendbtables();
    EXPECT_EQ(uidsandtypes(*p), (QStringList{"3:2", "3:0"}));
}

} // namespace
