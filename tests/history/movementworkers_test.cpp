/*
 * Runs the movement workers on a real SQLite package and checks what they leave in its tables. The
 * fixture points one tmovementworkers at the package's database and prefix; each test adds rows,
 * calls populatestatusbytes or populatedescpositions directly and reads the tables back. Callbacks
 * let a test watch batches and completion, or cancel midway. The test's own describer makes the
 * texts predictable and counts its calls in the fixture.
 */
#include "data/unitfunc.h"
#include "history/mapmovementfrm_workers.h"
#include "history/movementfixture.h"
#include "history/tripdbfunc.h"

#include <atomic>

namespace {

// Descriptions made up from the position; a stored final text is kept.
class afakedescriber : public amovementdescriber
{
public:
    explicit afakedescriber(int* calls) : fcalls(calls) {}
    void addvalidmaplist(const QString&) override {}
    QString describe(const afloatpoint& position, const QString& previous, std::uint32_t) override
    {
        ++*fcalls;
        if (!previous.isEmpty())
            return previous;
        return QStringLiteral("Road at ") + QString::number(position.x, 'f', 2);
    }

private:
    // The describer is handed over in a unique_ptr, so the count lives in the fixture, where a
    // test can still read it afterwards.
    int* fcalls;
};

struct MovementWorkers : ::testing::Test
{
    MovementWorkers()
    {
        // createtables leaves posstatus out; the program's own SQL makes it here, so the workers
        // write to the layout the program uses.
        pkg.exec(tripdbfunc::posstatuscreatesql(pkg.prefix));
        workers.htableref = pkg.prefix;
        workers.database = &pkg.db();
        workers.stopping = &stopping;
        workers.activeassetid = 5;
        workers.describerfactory = [this] { return std::make_unique<afakedescriber>(&calls); };
    }
    amovementpackage pkg;
    tmovementworkers workers;
    std::atomic<bool> stopping{false};
    int calls = 0;
};

TEST_F(MovementWorkers, StatusesAreWrittenInBatchesOfAThousandAndOne)
{
    // One transaction holds the 2500 inserts; without it SQLite would commit each insert by
    // itself, which is much slower.
    pkg.exec("BEGIN");
    for (int i = 0; i < 2500; ++i)
        pkg.addposition(5, i < 1250 ? 1 : 2, 1000 + i, i % 2);
    pkg.exec("COMMIT");
    pkg.adddevice(1, 2);
    pkg.adddevice(2, 2);
    std::vector<int> batches;
    workers.fonbatchwritten = [&](int rows) { batches.push_back(rows); };
    workers.populatestatusbytes();
    // 1001 + 1001 + 498 = 2500. The device changes after 1250 rows, inside the second batch, so
    // the sizes also show that a batch runs on across devices.
    EXPECT_EQ(batches, (std::vector<int>{1001, 1001, 498}));
    EXPECT_EQ(pkg.value("SELECT COUNT(*) FROM " + pkg.table("posstatus")), QStringLiteral("2500"));
}

// The previous bits start clear at each device's first position, whatever
// the device read before it reported last.
TEST_F(MovementWorkers, EachDeviceStartsWithClearPreviousBits)
{
    pkg.addposition(5, 1, 100, 1, 40);
    pkg.addposition(5, 1, 101, 1, 40);
    // Device 1 ended with flag 1. If that were carried over, this row would get the steady text of
    // 101 and not the first text expected for it.
    pkg.addposition(5, 2, 102, 1, 40);
    pkg.addposition(5, 2, 103, 0, 0, QStringLiteral("ZZ"));
    // A position the package holds twice costs its batch nothing.
    pkg.addposition(5, 2, 103, 0, 0, QStringLiteral("ZZ"));
    pkg.adddevice(1, 2);
    pkg.adddevice(2, 2);
    workers.populatestatusbytes();
    const auto status = [&](int dateid) {
        return pkg.value("SELECT statusbytes FROM " + pkg.table("posstatus") + " WHERE dateid=" + QString::number(dateid))
            .trimmed();
    };
    const QString first = buildstatuscodestring(adevicetype(2), 0, 1, QString(), 40, true);
    const QString steady = buildstatuscodestring(adevicetype(2), 1, 1, QString(), 40, true);
    ASSERT_NE(first, steady); // the ignition change shows in the text
    EXPECT_EQ(status(100), first);
    EXPECT_EQ(status(101), steady);
    EXPECT_EQ(status(102), first);
    // Codes that are not hexadecimal pairs are dropped.
    EXPECT_EQ(status(103), buildstatuscodestring(adevicetype(2), 0, 0, QString(), 0, true));
    // Five rows went in at four different times; the two at 103 share one status row.
    EXPECT_EQ(pkg.value("SELECT COUNT(*) FROM " + pkg.table("posstatus")), QStringLiteral("4"));
}

// The codes as the package stores them: trailing blanks left off, a blob read
// as its text, anything but hexadecimal pairs read as none.
TEST_F(MovementWorkers, StatusCodesAreTakenOnlyAsHexadecimalPairs)
{
    // 'ABC' has an odd length, 'éé' is two characters but four bytes in UTF-8, and '0A 1B' has a
    // blank inside, so each reads as no codes. '0A1b' keeps its mixed case.
    const struct
    {
        const char* stored; // SQL of the stored value
        const char* codes;  // the codes the status text starts from
    } cases[] = {{"'0A1b  '", "0A1b"}, {"'ABC'", ""}, {"'éé'", ""}, {"X'3041'", "0A"}, {"NULL", ""}, {"'0A 1B'", ""}};
    pkg.adddevice(1, 2);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        pkg.addposition(5, 1, 300 + i, 0, 0);
        // addposition quotes its codes as text, so blobs and NULL have to be put in by an update.
        // Case i sits at dateid 300 + i, where the check below finds it.
        pkg.exec("UPDATE " + pkg.table("positions") + " SET statuscodes=" + QString::fromUtf8(cases[i].stored)
                 + " WHERE dateid=" + QString::number(300 + i));
    }
    workers.populatestatusbytes();
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(pkg.value("SELECT statusbytes FROM " + pkg.table("posstatus") + " WHERE dateid=" + QString::number(300 + i))
                      .trimmed(),
                  buildstatuscodestring(adevicetype(2), 0, 0, QLatin1String(cases[i].codes), 0, true))
            << cases[i].stored;
}

TEST_F(MovementWorkers, DescriptionsAreWrittenToTripsStopsAndSummary)
{
    // SQLite would keep all 600 characters, so the length of 512 checked below has to come from a
    // cut in the worker.
    const QString longtext(600, QLatin1Char('x'));
    pkg.addtrip(1, 5, 1000, 2000, {28.10, -26.1}, {28.20, -26.2}, QStringLiteral("O'Brien Street"), longtext);
    pkg.addstop(2, 5, 2100, 2500, 3, {28.30, -26.3});
    // A second stop in the grid cell of the trip's start takes its description.
    pkg.addstop(3, 5, 2600, 2700, 1, {28.10, -26.1}, QStringLiteral("ignored"));
    bool refreshed = false;
    workers.fondescriptionsdone = [&] { refreshed = true; };
    workers.populatedescpositions();
    EXPECT_TRUE(refreshed);
    EXPECT_EQ(pkg.value("SELECT slocationdesc FROM " + pkg.table("maptrips")), QStringLiteral("O'Brien Street"));
    EXPECT_EQ(pkg.value("SELECT length(elocationdesc) FROM " + pkg.table("maptrips")), QStringLiteral("512"));
    EXPECT_EQ(pkg.column("SELECT slocationdesc FROM " + pkg.table("mapmovesummary") + " ORDER BY UID,tripobjtype"),
              (QStringList{"O'Brien Street", "O'Brien Street", "Road at 28.30", "O'Brien Street"}));
    EXPECT_EQ(pkg.column("SELECT locationdesc FROM " + pkg.table("mapstationary") + " ORDER BY UID"),
              (QStringList{"Road at 28.30", "O'Brien Street"}));
    // The trip's start, its end and stop 2 each ask the describer once. Stop 3 reuses the start's
    // text; a fourth call would mean that the reuse failed.
    EXPECT_EQ(calls, 3);
}

TEST_F(MovementWorkers, CancelDuringTheTripLoopWritesNothing)
{
    pkg.addtrip(1, 5, 1000, 2000, {28.1, -26.1}, {28.2, -26.2});
    pkg.addtrip(3, 5, 3000, 4000, {28.3, -26.3}, {28.4, -26.4});
    pkg.addstop(2, 5, 2100, 2500, 3, {28.5, -26.5});
    workers.fontriprow = [&](int row) {
        if (row == 1)
            workers.cancelthreads = true;
    };
    bool refreshed = false;
    workers.fondescriptionsdone = [&] { refreshed = true; };
    workers.populatedescpositions();
    EXPECT_FALSE(refreshed);
    // The rows were added with empty descriptions, so one distinct empty value over the five
    // summary rows means that no text was written, not even for a trip handled before the cancel.
    EXPECT_EQ(pkg.column("SELECT DISTINCT slocationdesc FROM " + pkg.table("mapmovesummary")), QStringList{""});
    EXPECT_EQ(pkg.column("SELECT DISTINCT slocationdesc FROM " + pkg.table("maptrips")), QStringList{""});
}

TEST_F(MovementWorkers, WithoutAMapEngineNothingChanges)
{
    pkg.addstop(2, 5, 2100, 2500, 3, {28.5, -26.5}, QStringLiteral("As sent"));
    // A null describer is how the worker learns that there is no map engine; it must then leave
    // the stored text alone, not blank it.
    workers.describerfactory = [] { return std::unique_ptr<amovementdescriber>(); };
    workers.populatedescpositions();
    EXPECT_EQ(pkg.value("SELECT locationdesc FROM " + pkg.table("mapstationary")), QStringLiteral("As sent"));
}

} // namespace
